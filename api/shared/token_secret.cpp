/*
 * Keeps the token-signing secret in memory and in step with the jwt_secret row of app_settings. It
 * starts from the environment; load_secret_from_db then prefers a stored value and generates one
 * only when both are blank. Readers take a copy under a shared lock, while replacing and adopting
 * are serialised by a second mutex.
 */
#include "api/shared/token_secret.h"

#include <openssl/rand.h>

#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include "api/core/config.h"
#include "api/util/text.h"

namespace tamsu::auth {

namespace {

std::shared_mutex g_mutex;
// Held from storing a secret to putting it in force.
std::mutex g_replacing;
// A missing variable gives an empty secret, which load_secret_from_db treats as not set.
std::string g_secret = [] { return env_get("TAMSU_JWT_SECRET").value_or(""); }();

std::string base64url(const unsigned char* data, size_t n) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  size_t i = 0;
  // Each 3 bytes become four 6-bit indexes into the table; the 24 bytes of renewed_secret are 8
  // such groups, so 32 characters.
  for (; i + 2 < n; i += 3) {
    unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += table[v & 63];
  }
  // One byte left over gives 2 characters and two bytes give 3, with no "=" padding.
  if (i + 1 == n) {
    unsigned v = data[i] << 16;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
  } else if (i + 2 == n) {
    unsigned v = (data[i] << 16) | (data[i + 1] << 8);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
  }
  return out;
}

}  // namespace

std::string get_secret() {
  std::shared_lock lock(g_mutex);
  return g_secret;
}

void set_secret(std::string secret) {
  std::unique_lock lock(g_mutex);
  g_secret = std::move(secret);
}

std::string renewed_secret() {
  unsigned char bytes[24];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("无法取得随机数");
  return "DyjchKew@" + base64url(bytes, sizeof bytes);
}

void replace_secret(const db::Opener& open, const std::string& secret) {
  // Lock order is g_replacing, then g_mutex inside set_secret. Readers need only g_mutex, so the
  // database write does not hold them up.
  std::lock_guard lock(g_replacing);
  db::write(open, [&](db::Connection& c) {
    c.exec("INSERT INTO app_settings (k, v) VALUES (%s, %s) ON DUPLICATE KEY UPDATE v=VALUES(v)",
           {"jwt_secret", secret});
  });
  // Reached only when the write did not throw, so a failed write leaves the old secret in force.
  set_secret(secret);
}

bool adopt_stored_secret(const db::Opener& open) {
  std::lock_guard lock(g_replacing);
  try {
    auto stored = db::read(open, [](db::Connection& c) {
      return c.query_one("SELECT v FROM app_settings WHERE k=%s", {"jwt_secret"});
    });
    if (stored && (*stored)["v"].is_string()) {
      std::string v = text::trim((*stored)["v"].get<std::string>());
      if (!v.empty()) {
        set_secret(v);
        return true;
      }
    }
  } catch (const std::exception&) {
    // The secret in force stays.
  }
  return false;
}

void load_secret_from_db(const db::Opener& open) {
  // This call locks g_replacing itself and the mutex is not recursive, so the caller must not hold
  // it here.
  adopt_stored_secret(open);
  if (!text::trim(get_secret()).empty()) return;
  std::string fresh = renewed_secret();
  try {
    db::write(open, [&](db::Connection& c) {
      c.exec("INSERT INTO app_settings (k, v) VALUES (%s, %s) ON DUPLICATE KEY UPDATE v=VALUES(v)",
             {"jwt_secret", fresh});
    });
  } catch (const std::exception&) {
    // Not stored: tokens then last until the next start.
  }
  set_secret(fresh);
}

}  // namespace tamsu::auth
