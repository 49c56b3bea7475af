/*
 * Turns database rows into JSON objects with as much of the work as possible done once per result
 * set. The constructor settles which keys an item has, their order, their escaped text and the
 * column each one reads; write() then runs through that plan for each row and appends one object
 * to the caller's string. Because the plan stores column positions, the rows passed to write()
 * must have the same column layout as the names given to the constructor. Writing changes no
 * member, so one writer serves a whole page.
 */
#include "api/registry/resident_items.h"

#include <charconv>
#include <cstdio>
#include <map>

#include "api/shared/form_values.h"
#include "api/shared/masking.h"
#include "api/util/json_text.h"
#include "api/util/text.h"

namespace tamsu::registry {

using json = nlohmann::json;

namespace {

using json_text::append_string;

template <class Int>
void append_int(std::string& out, Int v) {
  // The longest 64-bit values, signed or unsigned, take 20 characters, so the conversion cannot
  // run out of room and its error code is left unread.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

bool is_timestamp_key(std::string_view key) {
  return key == "created_at" || key == "updated_at" || key == "deleted_at";
}

// The name must be longer than the suffix: "birth_date" counts, a bare "_date" does not.
bool is_date_key(std::string_view key) {
  return key.size() > 5 && key.compare(key.size() - 5, 5, "_date") == 0;
}

}  // namespace

void append_json(std::string& out, const db::Value& v) {
  switch (v.type()) {
    case json::value_t::null:
      out += "null";
      break;
    case json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case json::value_t::number_integer:
      append_int(out, v.get<std::int64_t>());
      break;
    case json::value_t::number_unsigned:
      append_int(out, v.get<std::uint64_t>());
      break;
    case json::value_t::string:
      append_string(out, v.get_ref<const std::string&>());
      break;
    default:
      // Floating-point numbers and nested values land here. The replace handler matters because
      // dump() otherwise throws on invalid UTF-8 in a nested string.
      out += v.dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

ResidentItemWriter::ResidentItemWriter(const std::vector<std::string>& columns, bool plain,
                                       const CivilDate& today)
    : plain_(plain), today_(today) {
  // The keys of the item in the order a JSON object keeps them; a name the
  // select list repeats keeps its last value, as in a row record.
  std::map<std::string, Field> by_key;
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    const std::string& name = columns[static_cast<std::size_t>(i)];
    const Kind kind = is_timestamp_key(name) ? Kind::Timestamp : is_date_key(name) ? Kind::Date : Kind::Plain;
    by_key[name] = Field{"", kind, i};
    if (name == "id_card") id_card_ = i;
    if (name == "phone") phone_ = i;
    if (name == "birth_date") birth_date_ = i;
  }
  auto column_of = [&](const char* key) {
    auto it = by_key.find(key);
    return it == by_key.end() ? -1 : it->second.column;
  };
  // Must be read before the entry is replaced below. Without such a column it is -1, which write()
  // treats as null and shows as 在世.
  const int life_status = column_of("life_status");
  // These six entries replace any plain column of the same name, so every item has them even when
  // the select list does not. Those with column -1 get their value from the arguments or the
  // remembered positions, not from the field.
  by_key["special_tags"] = Field{"", Kind::SpecialTags, -1};
  by_key["age"] = Field{"", Kind::Age, -1};
  by_key["id_card_warning"] = Field{"", Kind::IdCardWarning, -1};
  by_key["id_card"] = Field{"", Kind::IdCard, -1};
  by_key["phone"] = Field{"", Kind::Phone, -1};
  by_key["life_status"] = Field{"", Kind::LifeStatus, life_status};

  for (auto& [key, field] : by_key) {
    append_string(field.key, key);
    field.key += ':';
    fields_.push_back(std::move(field));
  }
}

void ResidentItemWriter::write(const std::vector<db::Value>& values, const std::string& special_tags,
                               std::string& out) const {
  // Static, so that the reference the lambda returns for a missing column stays valid.
  static const db::Value kNull;
  auto value = [&](int column) -> const db::Value& {
    return column < 0 ? kNull : values[static_cast<std::size_t>(column)];
  };
  // Text columns are read in place; anything else as as_text() shows it.
  std::string id_card_text, phone_text;
  // The view may point into the scratch string, so the number and the phone each need their own:
  // the number is still in use after the phone is read.
  auto text_of = [](const db::Value& v, std::string& scratch) -> std::string_view {
    if (v.is_string()) return v.get_ref<const std::string&>();
    scratch = text::as_text(v);
    return scratch;
  };
  const std::string_view id_card = text_of(value(id_card_), id_card_text);
  const db::Value& birth_value = value(birth_date_);
  const std::string_view birth = birth_value.is_string()
                                     ? std::string_view(birth_value.get_ref<const std::string&>())
                                     : std::string_view();

  out += '{';
  bool first = true;
  for (const Field& f : fields_) {
    if (!first) out += ',';
    first = false;
    out += f.key;
    const db::Value& v = value(f.column);
    switch (f.kind) {
      case Kind::Plain:
        append_json(out, v);
        break;
      case Kind::Timestamp:
        // As form::timestamp_text: the first 19 characters, a 'T' after the
        // date read as a blank.
        if (v.is_string()) {
          // "2024-05-01 08:30:00.125" becomes "2024-05-01 08:30:00"; a shorter text is kept whole.
          const std::string_view t = std::string_view(v.get_ref<const std::string&>()).substr(0, 19);
          if (t.size() > 10 && t[10] == 'T') {
            append_json(out, form::timestamp_text(v));
          } else {
            append_string(out, t);
          }
        } else {
          append_json(out, v);
        }
        break;
      case Kind::Date:
        // As form::date_text: the first 10 characters.
        if (v.is_string()) {
          append_string(out, std::string_view(v.get_ref<const std::string&>()).substr(0, 10));
        } else {
          append_json(out, v);
        }
        break;
      case Kind::IdCard:
        if (plain_) {
          append_string(out, id_card);
        } else {
          // Only the text shown is masked; the age and the warning still work from the full
          // number.
          append_string(out, auth::mask_id_card(std::string(id_card), false));
        }
        break;
      case Kind::Phone: {
        const std::string_view phone = text_of(value(phone_), phone_text);
        if (plain_) {
          append_string(out, phone);
        } else {
          append_string(out, auth::mask_phone(std::string(phone), false));
        }
        break;
      }
      case Kind::LifeStatus:
        // Null and empty count as living here, just as the list's living filter counts them.
        if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) {
          out += "\"在世\"";
        } else {
          append_json(out, v);
        }
        break;
      case Kind::SpecialTags:
        append_string(out, special_tags);
        break;
      case Kind::Age:
        if (auto age = resident_age(birth, id_card, today_)) {
          append_int(out, *age);
        } else {
          // An unknown age is an empty string, so readers must expect either a number or text
          // under this key.
          out += "\"\"";
        }
        break;
      case Kind::IdCardWarning:
        append_string(out, id_card_warning(id_card, today_));
        break;
    }
  }
  out += '}';
}

}  // namespace tamsu::registry
