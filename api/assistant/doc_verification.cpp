#include "api/assistant/doc_verification.h"

#include <cstdint>

#include "api/shared/app_settings.h"
#include "api/util/crypto.h"
#include "api/util/text.h"

namespace tamsu::assistant {

namespace {

constexpr const char* kKeySetting = "docs_verify_key";
constexpr const char* kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::size_t kCodeChars = 10;

// Each part with its length before it, so that no two different documents
// give the same bytes.
void add_part(std::string& out, const std::string& part) {
  out += std::to_string(part.size());
  out += ':';
  out += part;
}

bool usable_key(const std::optional<std::string>& v) { return v && v->size() == 64; }

}  // namespace

std::string verification_key_in(db::Connection& writer) {
  auto stored = app_setting(writer, kKeySetting);
  if (usable_key(stored)) return *stored;
  // INSERT IGNORE: a second service on the same server database may make
  // one at the same moment; the first one stored wins.
  writer.exec("INSERT IGNORE INTO app_settings (k, v) VALUES (%s, %s)",
              {kKeySetting, text::hex(crypto::random_bytes(32))});
  stored = app_setting(writer, kKeySetting);
  if (!usable_key(stored)) {
    // A value that is no key of ours (written by hand): replaced.
    put_app_setting(writer, kKeySetting, text::hex(crypto::random_bytes(32)));
    stored = app_setting(writer, kKeySetting);
  }
  return stored.value_or("");
}

std::string verification_key(const db::Opener& open) {
  auto stored = db::read(open, [](db::Connection& c) { return app_setting(c, kKeySetting); });
  if (usable_key(stored)) return *stored;
  return db::write(open, [](db::Connection& c) { return verification_key_in(c); });
}

std::string verification_code(const std::string& key, const std::string& doc_no, const std::string& doc_date,
                              const std::string& title, const std::string& body) {
  std::string message = "tamsu-doc-v1|";
  add_part(message, doc_no);
  add_part(message, doc_date);
  add_part(message, title);
  add_part(message, body);
  const std::string mac = crypto::hmac_sha256(key, message);
  // The first 50 bits, five at a time.
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<unsigned char>(mac[i]);
  std::string code;
  for (std::size_t i = 0; i < kCodeChars; ++i) {
    code += kAlphabet[(bits >> (59 - 5 * i)) & 31];
    if (i == 4) code += '-';
  }
  return code;
}

std::string normalised_code(const std::string& typed) {
  std::string out;
  for (char c : typed) {
    if (c == ' ' || c == '-' || c == '\t') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == 'O') c = '0';
    if (c == 'I' || c == 'L') c = '1';
    if (std::string_view(kAlphabet).find(c) == std::string_view::npos) return "";
    out += c;
  }
  if (out.size() != kCodeChars) return "";
  return out.substr(0, 5) + "-" + out.substr(5);
}

}  // namespace tamsu::assistant
