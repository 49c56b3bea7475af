// Requests, answers and the error form: typed access to a request's
// parameters and body, the answer types, and the failures handlers report.
#include <cctype>
#include <string>

#include "api/core/http.h"
#include "api/core/http_text.h"

namespace tamsu::http {

using detail::lower;
using detail::parse_bool;
using detail::parse_float;
using detail::parse_int;

namespace {

// Text that is not valid UTF-8 is replaced rather than failing the answer.
std::string dump_json(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

// ---- errors -----------------------------------------------------------------

ApiError::ApiError(int status, std::string message)
    : std::runtime_error(message), status_(status), detail_(std::move(message)) {}

// The base class is initialised before the members, so the message is built from `detail` before
// it is moved away.
ApiError::ApiError(int status, json detail)
    : std::runtime_error(detail.is_string() ? detail.get<std::string>() : dump_json(detail)),
      status_(status),
      detail_(std::move(detail)) {}

// Several problems travel in one 422, whose detail is an array with one object per field.
ApiError validation_error(const std::vector<FieldError>& errors) {
  json list = json::array();
  for (const auto& e : errors) list.push_back({{"loc", e.loc}, {"msg", e.msg}, {"type", e.type}});
  return ApiError(422, std::move(list));
}

ApiError validation_error(std::vector<std::string> loc, std::string msg, std::string type) {
  return validation_error({FieldError{std::move(loc), std::move(msg), std::move(type)}});
}

// ---- Request ----------------------------------------------------------------

std::optional<std::string> Request::header(std::string_view name) const {
  // Only the name asked for is lowercased, so the keys of `headers` must already be in lower case.
  auto it = headers.find(lower(name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

// A missing parameter and one that is not an integer end in the same 422.
std::int64_t Request::path_int(const std::string& name) const {
  auto it = path_params.find(name);
  std::optional<std::int64_t> v;
  if (it != path_params.end()) v = parse_int(it->second);
  if (!v) throw validation_error({"path", name}, "必须是整数", "type_error.integer");
  return *v;
}

std::string Request::path_str(const std::string& name) const {
  auto it = path_params.find(name);
  return it == path_params.end() ? std::string() : it->second;
}

std::optional<std::string> Request::query_str(const std::string& name) const {
  auto it = query.find(name);
  if (it == query.end()) return std::nullopt;
  return it->second;
}

// Collects every value of a repeated parameter, where `query_str` gives just one; an absent name
// gives an empty list.
std::vector<std::string> Request::query_all(const std::string& name) const {
  std::vector<std::string> out;
  auto [b, e] = query.equal_range(name);
  for (auto it = b; it != e; ++it) out.push_back(it->second);
  return out;
}

// Absent and malformed differ: without the parameter the result is empty, but a present one that
// does not parse, even an empty `page=`, throws a 422. The float and bool readers follow the same
// rule.
std::optional<std::int64_t> Request::query_int(const std::string& name) const {
  auto s = query_str(name);
  if (!s) return std::nullopt;
  auto v = parse_int(*s);
  if (!v) throw validation_error({"query", name}, "必须是整数", "type_error.integer");
  return v;
}

std::optional<double> Request::query_float(const std::string& name) const {
  auto s = query_str(name);
  if (!s) return std::nullopt;
  auto v = parse_float(*s);
  if (!v) throw validation_error({"query", name}, "必须是数字", "type_error.float");
  return v;
}

std::optional<bool> Request::query_bool(const std::string& name) const {
  auto s = query_str(name);
  if (!s) return std::nullopt;
  auto v = parse_bool(*s);
  if (!v) throw validation_error({"query", name}, "必须是布尔值", "type_error.bool");
  return v;
}

std::int64_t Request::query_int_or(const std::string& name, std::int64_t fallback) const {
  return query_int(name).value_or(fallback);
}

// Both bounds are inclusive. The fallback is returned without a range check, so callers must pass
// one that suits them. With a minimum of 1, a value of 0 throws a 422 naming the parameter.
std::int64_t Request::query_int_in(const std::string& name, std::int64_t fallback, std::int64_t min,
                                   std::int64_t max) const {
  auto v = query_int(name);
  if (!v) return fallback;
  if (*v < min)
    throw validation_error({"query", name}, "不能小于 " + std::to_string(min), "value_error.number.not_ge");
  if (*v > max)
    throw validation_error({"query", name}, "不能大于 " + std::to_string(max), "value_error.number.not_le");
  return *v;
}

std::string Request::query_text(const std::string& name) const { return query_str(name).value_or(""); }

// The fallback covers only an absent parameter; a value such as "maybe" still throws.
bool Request::query_bool_or(const std::string& name, bool fallback) const {
  return query_bool(name).value_or(fallback);
}

namespace {

// Deeper JSON than any form of this system has: a value nested further
// would be copied, printed and freed by recursion, and 300,000 levels take
// a worker's whole stack.
constexpr int kMaxJsonDepth = 100;

// Scans the raw text without recursion, so it can run before the parser builds anything. Brackets
// inside strings are not counted. It does not check that brackets match or are balanced; that is
// left to the parser.
bool nested_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so that \" does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The 100th open level still passes; the 101st ends the scan at once.
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

// Parses on first use and keeps the result in `parsed_body_`, so later calls return the same
// object and do not see changes made to `body` in between. The reference lives only as long as
// that stored value. A failed parse stores nothing, so the next call throws again.
const json& Request::json_body() const {
  if (!parsed_body_) {
    if (nested_too_deep(body))
      throw validation_error({"body"}, "请求内容嵌套过深（超过 " + std::to_string(kMaxJsonDepth) + " 层）",
                             "value_error.jsondecode");
    // With exceptions off, bad input, including an empty body, yields a discarded value, which is
    // checked before anything is cached.
    json parsed = json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded())
      throw validation_error({"body"}, "请求内容不是有效的 JSON", "value_error.jsondecode");
    parsed_body_ = std::move(parsed);
  }
  return *parsed_body_;
}

// Shares the cache of `json_body`; valid JSON of another kind, such as an array, is a 422 too.
const json& Request::json_object() const {
  const json& j = json_body();
  if (!j.is_object()) throw validation_error({"body"}, "请求内容必须是 JSON 对象", "type_error.dict");
  return j;
}

// ---- Response ---------------------------------------------------------------

Response::Response(const json& j, int status_code) : status(status_code), body(dump_json(j)) {}

// An empty `download_name` leaves out Content-Disposition altogether; any other name marks the
// answer as an attachment.
Response Response::bytes(std::string data, std::string type, std::string download_name) {
  Response r;
  r.body = std::move(data);
  r.content_type = std::move(type);
  if (!download_name.empty()) {
    // A plain quoted name when it is printable ASCII that needs no escaping;
    // otherwise (Chinese names, quotes, control characters) only the UTF-8
    // form of RFC 6266/5987, which every current browser reads.
    bool plain = true;
    // One unsuitable byte is enough to switch the whole name to the encoded form. Each byte of a
    // multi-byte UTF-8 character is past 0x7E, so such names always go that way.
    for (unsigned char c : download_name)
      if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') plain = false;
    if (plain) {
      r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + download_name + "\"");
    } else {
      std::string enc;
      static const char* hex = "0123456789ABCDEF";
      for (unsigned char c : download_name) {
        // ASCII only, whatever the process locale says of bytes past 0x7F.
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
            c == '-' || c == '_') {
          enc.push_back(static_cast<char>(c));
        } else {
          enc.push_back('%');
          // The high half of the byte comes first: 0xE4 gives hex[14] and hex[4], written %E4. The
          // byte must be unsigned here, since a negative one would index outside the table.
          enc.push_back(hex[c >> 4]);
          enc.push_back(hex[c & 15]);
        }
      }
      r.headers.emplace_back("Content-Disposition", "attachment; filename*=UTF-8''" + enc);
    }
  }
  return r;
}

// Wraps any detail, a string or the list from `validation_error`, under one "detail" key, so
// clients find it in the same place.
Response error_response(int status, const json& detail) { return Response(json{{"detail", detail}}, status); }

}  // namespace tamsu::http
