/*
 * Keeps each secret as an item in the desktop session's keyring, under a random reference that is
 * all the caller has to remember. store creates the reference, and lookup and forget find the item
 * by it alone. These three ask reachable first, so without a usable session bus they give up
 * before calling libsecret. On Windows, or without libsecret, the same functions are stubs that
 * keep nothing.
 */
#include "platform/secret_service.h"

// Windows keeps its passwords with the data-protection API (platform.cpp);
// systems built without libsecret keep none.
#if !defined(_WIN32) && defined(TAMSU_HAVE_LIBSECRET)

#include <libsecret/secret.h>
#include <sys/random.h>

#include <cstdlib>
#include <filesystem>

namespace tamsu::platform::secret_service {

namespace {

constexpr const char* kSecretsName = "org.freedesktop.secrets";
// Limits each question to the bus, not libsecret's own calls. reachable asks at most two, so about
// six seconds pass at worst.
constexpr int kBusTimeoutMs = 3000;

// The schema name and the attribute names are part of how stored items are matched; changing them
// would leave earlier items unfindable. The entry with the null name ends the attribute list.
const SecretSchema& schema() {
  static const SecretSchema s = {"org.tamsu.RememberedPassword",
                                 SECRET_SCHEMA_NONE,
                                 {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"ref", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return s;
}

// The session names its bus, or keeps it where systemd puts it. Without
// either GLib would try to start a bus of its own through X11, which is no
// session's keyring.
bool session_bus_named() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

// Frees the GLib error when the scope ends. GLib expects a null pointer going in, so each call
// that may fail needs a fresh one.
struct Error {
  GError* e = nullptr;
  ~Error() {
    if (e) g_error_free(e);
  }
};

// Understands two reply shapes: a single boolean, as from NameHasOwner, and a list of names,
// searched for the Secret Service. The call takes over a freshly made `args`, so callers do not
// release it.
bool bus_answers_yes(GDBusConnection* bus, const char* method, GVariant* args) {
  Error err;
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", method, args, nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &err.e);
  if (!r) return false;
  bool yes = false;
  if (g_variant_is_of_type(r, G_VARIANT_TYPE("(b)"))) {
    gboolean b = FALSE;
    g_variant_get(r, "(b)", &b);
    yes = b;
  } else if (g_variant_is_of_type(r, G_VARIANT_TYPE("(as)"))) {
    GVariantIter* names = nullptr;
    g_variant_get(r, "(as)", &names);
    const gchar* name = nullptr;
    // "&s" borrows each name from the reply, so the names are not freed and `r` is released only
    // after the loop.
    while (g_variant_iter_loop(names, "&s", &name))
      if (g_strcmp0(name, kSecretsName) == 0) yes = true;
    g_variant_iter_free(names);
  }
  g_variant_unref(r);
  return yes;
}

std::string new_ref() {
  unsigned char bytes[16];
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked for, so the loop continues where it stopped. A
  // failure gives "", which store treats as no reference.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) return "";
    got += static_cast<std::size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // Two digits per byte, high half first: 0xA7 gives "a7", and the 16 bytes make 32 characters.
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

}  // namespace

bool reachable() {
  if (!session_bus_named()) return false;
  Error err;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err.e);
  if (!bus) return false;
  // GLib would end the whole program when the session's bus goes away.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  // A service that is not running yet still counts if the bus can start it on demand; the second
  // question is asked only when the first is answered no.
  const bool yes = !g_dbus_connection_is_closed(bus) &&
                   (bus_answers_yes(bus, "NameHasOwner", g_variant_new("(s)", kSecretsName)) ||
                    bus_answers_yes(bus, "ListActivatableNames", nullptr));
  g_object_unref(bus);
  return yes;
}

std::optional<std::string> store(const std::string& secret, const std::string& purpose) {
  // The secret is passed on as a C string. With an explicit length this check also refuses an
  // embedded zero byte, at which the stored secret would otherwise be cut short.
  if (!g_utf8_validate(secret.data(), static_cast<gssize>(secret.size()), nullptr)) return std::nullopt;
  if (!reachable()) return std::nullopt;
  const std::string ref = new_ref();
  if (ref.empty()) return std::nullopt;
  const std::string label = "塔穗系统 · " + purpose;
  Error err;
  const gboolean ok =
      secret_password_store_sync(&schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                 &err.e, "purpose", purpose.c_str(), "ref", ref.c_str(), nullptr);
  if (!ok) return std::nullopt;
  return ref;
}

std::optional<std::string> lookup(const std::string& ref) {
  if (ref.empty() || !reachable()) return std::nullopt;
  Error err;
  gchar* secret = secret_password_lookup_sync(&schema(), nullptr, &err.e, "ref", ref.c_str(), nullptr);
  // Null stands for an error as well as for no matching item; the caller gets nothing in both
  // cases.
  if (!secret) return std::nullopt;
  std::string out(secret);
  // libsecret's own release function, which also clears the memory; the copy has been taken by
  // then.
  secret_password_free(secret);
  return out;
}

void forget(const std::string& ref) {
  if (ref.empty() || !reachable()) return;
  Error err;
  secret_password_clear_sync(&schema(), nullptr, &err.e, "ref", ref.c_str(), nullptr);
}

}  // namespace tamsu::platform::secret_service

#else

namespace tamsu::platform::secret_service {

bool reachable() { return false; }
std::optional<std::string> store(const std::string&, const std::string&) { return std::nullopt; }
std::optional<std::string> lookup(const std::string&) { return std::nullopt; }
void forget(const std::string&) {}

}  // namespace tamsu::platform::secret_service

#endif
