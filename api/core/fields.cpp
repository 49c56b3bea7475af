/*
 * Reads typed values out of a JSON object and records problems instead of throwing at the first
 * one. The optional readers return nothing both for an absent or null field, which is no error,
 * and for a value of the wrong type, which is recorded through fail(). Because a failed read still
 * returns an empty value or the fallback, a handler reads its fields first and must call check()
 * before acting on them.
 */
#include "api/core/fields.h"

#include <cmath>

#include "api/util/text.h"

namespace tamsu::http {

namespace {
// Gives raw() something lasting to refer to when a field is absent.
const json kNull = nullptr;
}

Fields::Fields(const Request& req) : body_(req.json_object()) {}

// Anything but an object is read as an empty one, so its fields count as absent; the Request
// constructor throws in that case.
Fields::Fields(const json& object) : body_(object.is_object() ? object : json::object()) {}

bool Fields::has(const std::string& name) const { return body_.contains(name); }

const json& Fields::raw(const std::string& name) const {
  auto it = body_.find(name);
  return it == body_.end() ? kNull : *it;
}

void Fields::fail(const std::string& name, const std::string& msg, const std::string& type) {
  errors_.push_back(FieldError{{"body", name}, msg, type});
}

std::optional<std::string> Fields::opt_str(const std::string& name) {
  const json& v = raw(name);
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return text::as_text(v);
  fail(name, "必须是文本", "type_error.str");
  return std::nullopt;
}

// Only absence and null count as missing; "" passes. A wrong type is recorded once, by opt_str,
// and also returns "".
std::string Fields::req_str(const std::string& name) {
  if (!has(name) || raw(name).is_null()) {
    fail(name, "缺少必填项", "value_error.missing");
    return "";
  }
  return opt_str(name).value_or("");
}

std::string Fields::str_or(const std::string& name, const std::string& fallback) {
  return opt_str(name).value_or(fallback);
}

std::optional<std::int64_t> Fields::opt_int(const std::string& name) {
  const json& v = raw(name);
  if (v.is_null()) return std::nullopt;
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // 3.0 is taken as 3, while 3.5 falls through to the error. The bound 9e15 lies below 2^53, up
    // to which a double holds each integer exactly.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15) return static_cast<std::int64_t>(d);
  }
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_string()) {
    std::string t = text::trim(v.get<std::string>());
    try {
      size_t used = 0;
      long long n = std::stoll(t, &used);
      // "12abc" is refused here, since stoll uses only 2 of its 5 characters. Text without digits
      // or out of range makes stoll throw and ends in the error below.
      if (used == t.size() && !t.empty()) return n;
    } catch (...) {
    }
  }
  fail(name, "必须是整数", "type_error.integer");
  return std::nullopt;
}

std::int64_t Fields::int_or(const std::string& name, std::int64_t fallback) {
  return opt_int(name).value_or(fallback);
}

std::optional<double> Fields::opt_float(const std::string& name) {
  const json& v = raw(name);
  if (v.is_null()) return std::nullopt;
  if (v.is_number()) {
    double d = v.get<double>();
    if (std::isfinite(d)) return d;
  }
  if (v.is_string()) {
    std::string t = text::trim(v.get<std::string>());
    try {
      size_t used = 0;
      double d = std::stod(t, &used);
      if (used == t.size() && !t.empty() && std::isfinite(d)) return d;
    } catch (...) {
    }
  }
  fail(name, "必须是数字", "type_error.float");
  return std::nullopt;
}

std::optional<bool> Fields::opt_bool(const std::string& name) {
  const json& v = raw(name);
  if (v.is_null()) return std::nullopt;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    // Other integers, such as 2, fall through to the error.
    if (n == 0 || n == 1) return n == 1;
  }
  if (v.is_string()) {
    std::string t = text::to_lower(text::trim(v.get<std::string>()));
    if (t == "true" || t == "1" || t == "yes" || t == "on") return true;
    if (t == "false" || t == "0" || t == "no" || t == "off") return false;
  }
  fail(name, "必须是布尔值", "type_error.bool");
  return std::nullopt;
}

bool Fields::bool_or(const std::string& name, bool fallback) { return opt_bool(name).value_or(fallback); }

std::optional<std::int64_t> Fields::opt_id(const std::string& name) {
  const json& v = raw(name);
  // Without this line opt_int would record an error for blank text.
  if (v.is_string() && text::trim(v.get<std::string>()).empty()) return std::nullopt;
  return opt_int(name);
}

void Fields::min_length(const std::string& name, const std::optional<std::string>& value, std::size_t min) {
  if (value && text::char_count(*value) < min)
    fail(name, "至少 " + std::to_string(min) + " 个字符", "value_error.any_str.min_length");
}

void Fields::one_of(const std::string& name, const std::optional<std::string>& value,
                    const std::vector<std::string>& allowed) {
  if (!value) return;
  for (const auto& a : allowed)
    if (*value == a) return;
  std::string list;
  for (const auto& a : allowed) list += (list.empty() ? "" : "、") + a;
  fail(name, "取值必须是 " + list + " 之一", "value_error.const");
}

void Fields::check() const {
  // The whole list goes into one exception; with no errors recorded this does nothing.
  if (!errors_.empty()) throw validation_error(errors_);
}

}  // namespace tamsu::http
