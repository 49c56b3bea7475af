/*
 * Hides the middle of a number by joining its first and last characters around asterisks, counting
 * whole characters rather than bytes.
 */
#include "api/shared/masking.h"

#include <vector>

#include "api/util/text.h"

namespace tamsu::auth {

std::string mask_id_card(const std::string& value, bool online) {
  if (online || value.empty()) return value;
  auto chars = text::split_chars(value);
  if (chars.size() < 8) return value;
  std::string out;
  for (size_t i = 0; i < 4; ++i) out += chars[i];
  // An 18-character number keeps 4 + 4 and gets 10 asterisks, so its length stays.
  out.append(chars.size() - 8, '*');
  for (size_t i = chars.size() - 4; i < chars.size(); ++i) out += chars[i];
  return out;
}

std::string mask_phone(const std::string& value, bool online) {
  if (online || value.empty()) return value;
  auto chars = text::split_chars(value);
  if (chars.size() < 7) return value;
  std::string out;
  for (size_t i = 0; i < 3; ++i) out += chars[i];
  // Always four asterisks: 11 characters stay 11, and 12 also become 11.
  out += "****";
  for (size_t i = chars.size() - 4; i < chars.size(); ++i) out += chars[i];
  return out;
}

}  // namespace tamsu::auth
