#include "api/shared/form_values.h"

#include <cmath>

#include "api/util/text.h"
#include "common/id_card.h"

namespace tamsu::form {

using json = nlohmann::json;

namespace {

constexpr std::int64_t kMaxRecordId = 4294967295LL;
// decimal(12,2): ten digits before the point.
constexpr double kMaxAmount = 9999999999.99;

bool blank(const json& v) {
  return v.is_null() || (v.is_string() && text::trim(v.get<std::string>()).empty());
}

bool digits(std::string_view s) { return text::all_digits(s); }

}  // namespace

std::optional<std::string> parse_date(std::string_view raw) {
  const std::string s = text::trim(raw);
  auto first = s.find('-');
  auto second = first == std::string::npos ? std::string::npos : s.find('-', first + 1);
  if (first != 4 || second == std::string::npos) return std::nullopt;
  std::string_view y = std::string_view(s).substr(0, 4);
  std::string_view m = std::string_view(s).substr(5, second - 5);
  std::string_view d = std::string_view(s).substr(second + 1);
  if (!digits(y) || !digits(m) || !digits(d) || m.size() > 2 || d.size() > 2) return std::nullopt;
  CivilDate date{std::stoi(std::string(y)), std::stoi(std::string(m)), std::stoi(std::string(d))};
  // Year 1000 is where MySQL's DATE range begins.
  if (date.year < 1000 || !is_real_date(date.year, date.month, date.day)) return std::nullopt;
  return date.text();
}

std::string text(http::Fields& f, const std::string& name, std::size_t max_chars,
                 const std::string& fallback) {
  auto v = f.opt_str(name);
  if (!v) return fallback;
  if (text::char_count(*v) > max_chars) {
    f.fail(name, "不能超过 " + std::to_string(max_chars) + " 个字符", "value_error.any_str.max_length");
    return fallback;
  }
  return *v;
}

std::optional<std::string> date(http::Fields& f, const std::string& name) {
  const json& v = f.raw(name);
  if (blank(v)) return std::nullopt;
  if (v.is_string()) {
    if (auto d = parse_date(v.get_ref<const std::string&>())) return d;
  }
  f.fail(name, "日期格式应为 YYYY-MM-DD", "value_error.date");
  return std::nullopt;
}

std::optional<std::int64_t> id(http::Fields& f, const std::string& name) {
  if (blank(f.raw(name))) return std::nullopt;
  auto v = f.opt_int(name);
  if (!v) return std::nullopt;
  if (*v < 0 || *v > kMaxRecordId) {
    f.fail(name, "不是有效的编号", "value_error.number.not_in_range");
    return std::nullopt;
  }
  if (*v == 0) return std::nullopt;
  return v;
}

namespace {
bool refused_blank(http::Fields& f, const std::string& name, const char* msg, const char* type) {
  const json& v = f.raw(name);
  if (!v.is_string() || !text::trim(v.get<std::string>()).empty()) return false;
  f.fail(name, msg, type);
  return true;
}
}  // namespace

std::optional<std::int64_t> given_id(http::Fields& f, const std::string& name) {
  if (refused_blank(f, name, "必须是整数", "type_error.integer")) return std::nullopt;
  return id(f, name);
}

std::optional<std::string> given_date(http::Fields& f, const std::string& name) {
  if (refused_blank(f, name, "日期格式应为 YYYY-MM-DD", "value_error.date")) return std::nullopt;
  return date(f, name);
}

std::string required_date(http::Fields& f, const std::string& name) {
  if (f.raw(name).is_null()) {
    f.fail(name, "缺少必填项", "value_error.missing");
    return "";
  }
  return given_date(f, name).value_or("");
}

std::optional<std::int64_t> ref(http::Fields& f, const std::string& name) {
  auto v = f.opt_id(name);
  if (v && (*v < 0 || *v > kMaxRecordId)) {
    f.fail(name, "超出范围", "value_error.number.range");
    return std::nullopt;
  }
  return v;
}

std::int64_t whole(http::Fields& f, const std::string& name, std::int64_t fallback) {
  if (blank(f.raw(name))) return fallback;
  auto v = f.opt_int(name);
  if (!v) return fallback;
  if (*v < INT32_MIN || *v > INT32_MAX) {
    f.fail(name, "数值超出范围", "value_error.number.not_in_range");
    return fallback;
  }
  return *v;
}

double amount(http::Fields& f, const std::string& name) {
  if (blank(f.raw(name))) return 0;
  auto v = f.opt_float(name);
  if (!v) return 0;
  const double rounded = std::round(*v * 100) / 100;
  if (std::fabs(rounded) > kMaxAmount) {
    f.fail(name, "金额超出范围", "value_error.number.not_in_range");
    return 0;
  }
  return rounded == 0 ? 0 : rounded;
}

std::string gender(http::Fields& f, const std::string& name) {
  auto v = f.opt_str(name);
  if (!v) return "未知";
  f.one_of(name, v, {"男", "女", "未知"});
  return *v;
}

bool flag(http::Fields& f, const std::string& name, bool fallback) {
  return f.opt_bool(name).value_or(fallback);
}

void format_dates(json& row) {
  if (!row.is_object()) return;
  for (auto it = row.begin(); it != row.end(); ++it) {
    const std::string& key = it.key();
    if (key == "created_at" || key == "updated_at" || key == "deleted_at") {
      it.value() = timestamp_text(it.value());
    } else if (key.size() > 5 && key.compare(key.size() - 5, 5, "_date") == 0) {
      it.value() = date_text(it.value());
    }
  }
}

void timestamps_as_text(json& row, std::initializer_list<const char*> columns) {
  for (const char* c : columns) {
    auto it = row.find(c);
    if (it != row.end()) *it = timestamp_text(*it);
  }
}

}  // namespace tamsu::form
