// The resident list writes its items as text: the same text as a resident
// shown by present_resident() and dumped, for every kind of value a row holds.
#include "api/registry/resident_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "api/registry/residents.h"

namespace tamsu::registry {
namespace {

using json = nlohmann::json;
using Columns = std::vector<std::pair<std::string, json>>;

// Takes the row by copy, so the caller's row stays as it was. A change overwrites the first column
// of that name, or is appended at the end when the row has none, as "age" is for the row below.
Columns with(Columns row, const Columns& changes) {
  for (const auto& [name, value] : changes) {
    auto it = std::find_if(row.begin(), row.end(), [&](const auto& c) { return c.first == name; });
    if (it == row.end()) {
      row.emplace_back(name, value);
    } else {
      it->second = value;
    }
  }
  return row;
}

TEST(ResidentItemWriterTest, WritesTheTextOfTheResidentAsAnswersShowIt) {
  const Columns full = {{"id", 7},
                        {"household_id", 3},
                        {"name", "张大"},
                        {"id_card", "43052119600101123X"},
                        {"phone", "13900001111"},
                        {"gender", "男"},
                        {"birth_date", "1960-01-01"},
                        {"relation", "户主"},
                        {"remark", ""},
                        {"life_status", "在世"},
                        {"death_date", nullptr},
                        {"last_household_id", nullptr},
                        {"deleted_at", nullptr},
                        {"created_at", "2024-05-06 07:08:09"},
                        {"updated_at", "2024-05-06T07:08:09.123456"},
                        {"head_name", "张大"},
                        {"household_no", "A001"},
                        {"group_id", 2},
                        {"group_name", "2组"},
                        {"last_household_no", nullptr}};
  // The second "name" comes after the first, so the later value must be the one that shows.
  Columns twice = full;
  twice.emplace_back("name", "后来的名字");
  // Apart from the last two, each case is the full row with a few columns changed, so a failure
  // points at the kind of value its label names. 18446744073709551615 is the largest unsigned
  // 64-bit number and does not fit a signed one.
  const std::vector<std::pair<std::string, Columns>> cases = {
      {"a resident as stored", full},
      {"a check character that does not fit", with(full, {{"id_card", "430521196001011230"}})},
      {"the age from the number alone", with(full, {{"birth_date", nullptr}})},
      {"a birth date with a time", with(full, {{"birth_date", "1960-01-01 00:00:00"}})},
      {"no life status", with(full, {{"life_status", nullptr}})},
      {"an empty life status", with(full, {{"life_status", ""}})},
      {"deceased and in the recycle bin", with(full, {{"life_status", "去世"},
                                                      {"death_date", "2023-05-01"},
                                                      {"deleted_at", "2024-01-01 00:00:00.5"}})},
      {"text that needs escapes",
       with(full,
            {{"remark", "引号\" 反斜杠\\ 换行\n 回车\r 制表\t 退格\b 换页\f 控制\x01\x1f 删除\x7f 😀"}})},
      {"text that is not UTF-8", with(full, {{"remark", "坏\xff\xfe字"}, {"head_name", "\xe5\xbc"}})},
      {"a timestamp cut inside a character", with(full, {{"created_at", "2024-05-06 07:08:中"}})},
      {"numbers and flags where text is stored",
       with(full,
            {{"id_card", 430521}, {"phone", 1.5}, {"remark", true}, {"relation", -3}, {"gender", 2.5}})},
      {"an unsigned number", with(full, {{"household_id", json(18446744073709551615u)}})},
      {"a short number and phone", with(full, {{"id_card", "1234567"}, {"phone", "123456"}})},
      {"columns that the answer sets",
       with(full, {{"age", 99}, {"special_tags", "旧"}, {"id_card_warning", 1}})},
      {"a column named twice", twice},
      {"no number, phone, birth date or life status", {{"id", 1}, {"name", "甲"}}},
  };
  // Read once, so that every writer below reckons ages for the same day.
  const CivilDate today = local_today();
  for (const auto& [what, row] : cases) {
    SCOPED_TRACE(what);
    // Names and values are parallel lists: the writer gets the value at index i for the column at
    // index i.
    std::vector<std::string> columns;
    std::vector<db::Value> values;
    // An object of this type keeps its keys sorted, so the dump lists them by name and not in
    // column order; the writer's text has to follow that order too.
    json record = json::object();
    for (const auto& [name, value] : row) {
      columns.push_back(name);
      values.push_back(value);
      // Assigning by name lets the last of two equal columns win.
      record[name] = value;
    }
    for (bool plain : {true, false}) {
      for (const std::string tags : {"", "退役军人、党员"}) {
        SCOPED_TRACE(std::string(plain ? "plain" : "masked") + " tags=" + tags);
        std::string text;
        // A new writer and an empty string for each of the four combinations, so no text carries
        // over from one to the next.
        ResidentItemWriter(columns, plain, today).write(values, tags, text);
        // No indentation, and characters outside ASCII stay as they are. The replace handler puts
        // U+FFFD where bytes are not UTF-8; the default handler would throw on those cases.
        EXPECT_EQ(text,
                  present_resident(record, tags, plain).dump(-1, ' ', false, json::error_handler_t::replace));
      }
    }
  }
}

}  // namespace
}  // namespace tamsu::registry
