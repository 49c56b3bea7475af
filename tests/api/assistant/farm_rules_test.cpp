// The farm roll's rules without a service: reading and writing areas, the
// group order, what a planting row may carry and filling a row with one crop.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/assistant/farm_data.h"
#include "api/assistant/farm_numbers.h"

namespace tamsu::testing {
namespace {

using namespace assistant::farm;

// Checks the farm area, group and planting functions on literal tables of input and expected
// result. Areas go from text or JSON to a double through area_from_text and area_from_json, and
// back to text through fmt_num; a refusal is an http::ApiError whose detail is compared with the
// expected wording. The planting tests build Crops values with row() and either judge them with
// check_planting, by way of refusal(), or change them with full_crop. The last test parses what
// the text writers append and compares it with the JSON builders, so both forms of an answer have
// to change together.
TEST(FarmNumbers, AreasAreReadByTheClerksRule) {
  // Commas of either width are dropped before reading. Text that is not a number as a whole gives
  // 0 and no leading part is kept: "12亩" is 0, not 12. "1e-400" is too small for a double and also
  // ends as 0.
  const std::vector<std::pair<std::string, double>> cases = {
      {"", 0},      {"  ", 0},         {"1,234.5", 1234.5}, {"1，234.5", 1234.5}, {" 2.50 ", 2.5},
      {"3", 3},     {"-1.5", -1.5},    {"+2", 2},           {".5", 0.5},          {"1.", 1},
      {"1e2", 100}, {"3.5E-2", 0.035}, {"１２.５", 12.5},  // full-width digits, as an input method types them
      {"abc", 0},   {"两亩", 0},       {"1.2.3", 0},        {"12亩", 0},          {"1e-400", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_DOUBLE_EQ(area_from_text(text, "面积"), value) << text;
}

TEST(FarmNumbers, NonFiniteHexAndOverLargeAreasAreRefused) {
  // The range ends below 10000000000: that value is refused here, while 9999999999 is read further
  // down. Too large is an error, unlike too small, which reads as 0.
  for (const std::string text : {"nan", "NaN", "-inf", "Infinity", "inf", "sNaN", "0x10", "0X1p3", "1e400",
                                 "10000000000", "99999999999.5"}) {
    try {
      area_from_text(text, "早稻面积");
      ADD_FAILURE() << text << " was read";
    } catch (const http::ApiError& e) {
      EXPECT_EQ(e.status(), 400) << text;
      // rfind from position 0 tests for a prefix: the label passed in must open the message, so
      // the user sees which field is meant.
      EXPECT_EQ(e.detail().get<std::string>().rfind("早稻面积", 0), 0u) << text;
    }
  }
  EXPECT_DOUBLE_EQ(area_from_text("9999999999", "x"), 9999999999.0);
  EXPECT_THROW(area_from_json(1e308, "x"), http::ApiError);
  EXPECT_THROW(area_from_json(std::numeric_limits<double>::infinity(), "x"), http::ApiError);
  // JSON values that are neither number nor text count as 0; true is not taken as 1.
  EXPECT_DOUBLE_EQ(area_from_json(nullptr, "x"), 0);
  EXPECT_DOUBLE_EQ(area_from_json(true, "x"), 0);
  EXPECT_DOUBLE_EQ(area_from_json(json::array({1}), "x"), 0);
  // A JSON string follows the text rule, so the comma is dropped and not read as a decimal point.
  EXPECT_DOUBLE_EQ(area_from_json("1,5", "x"), 15);
  EXPECT_DOUBLE_EQ(area_from_json(-2.5, "x"), -2.5);  // the row rules refuse it
}

TEST(FarmNumbers, AreasAreWrittenWithoutTrailingZeros) {
  // At most eight decimals are kept and no exponent is written. A value that rounds to nothing
  // also loses its sign: -1e-9 becomes "0", not "-0".
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0"},           {2.0, "2"},   {1.50, "1.5"},      {1.0 / 3, "0.33333333"},
      {-0.0, "0"},        {1e-13, "0"}, {-1e-9, "0"},       {2.5e-7, "0.00000025"},
      {1234.5, "1234.5"}, {-3, "-3"},   {0.1 + 0.2, "0.3"}, {9999999999.5, "9999999999.5"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(fmt_num(value), text) << value;
}

TEST(FarmNumbers, GroupsSortByTheirLeadingNumberThenName) {
  std::vector<std::string> groups = {"10", "2", "一组", "1", "2组", "02", "组1", "3a"};
  std::sort(groups.begin(), groups.end(),
            [](const std::string& a, const std::string& b) { return group_before(a, b); });
  // Names without leading digits come first; 一 is no digit, and the 1 in 组1 does not lead. "02",
  // "2" and "2组" all have number 2, so the name decides between them.
  EXPECT_EQ(groups, (std::vector<std::string>{"一组", "组1", "1", "02", "2", "2组", "3a", "10"}));
  EXPECT_EQ(group_number("99999999999999999999999组"), std::numeric_limits<std::uint64_t>::max());
}

Crops row(double area, double early, double middle, double late, double ratoon, std::string name = "张三") {
  Crops r;
  r.planter_name = std::move(name);
  r.area = area;
  r.early = early;
  r.middle = middle;
  r.late = late;
  r.ratoon = ratoon;
  return r;
}

// The refusal of a row ("" when it is valid).
std::string refusal(const Crops& r, bool allow_empty_name = false) {
  try {
    check_planting(r, allow_empty_name);
    return "";
  } catch (const http::ApiError& e) {
    return e.detail().get<std::string>();
  }
}

TEST(FarmRows, ARowCarriesOnlyCropsThatCanShareIt) {
  struct Case {
    Crops row;
    std::string refused;
  };
  // Each crop is compared with the row's area by itself, not summed: 5 early and 5 late fit on 5.
  // The comparison has some slack, since 5.001 passes and 5.002 does not. Where several rules are
  // broken the order of checks shows: a negative area is reported before a missing name, late
  // before ratoon.
  const std::vector<Case> cases = {
      {row(5, 5, 0, 0, 0), ""},
      {row(5, 5, 0, 5, 0), ""},
      {row(5, 5, 0, 5, 1), "早稻+晚稻时不能再计再生稻"},
      {row(5, 0, 5, 0, 5), ""},
      {row(5, 5, 0, 0, 5), ""},
      {row(5, 0, 0, 5, 5), ""},
      {row(5, 1, 1, 0, 0), "种了早稻就不能再计中稻"},
      {row(5, 0, 1, 1, 0), "种了中稻就不能再计晚稻"},
      {row(5, 5.001, 0, 0, 0), ""},
      {row(5, 5.002, 0, 0, 0), "早稻面积不能超过该种植人分解面积"},
      {row(5, 0, 0, 0, 5.002), "再生稻面积不能超过该种植人分解面积"},
      {row(5, 0, 0, 6, 6), "晚稻面积不能超过该种植人分解面积"},
      {row(0, 0, 0, 0, 0), "分解面积须大于 0"},
      {row(5, -1, 0, 0, 0), "面积不能为负数"},
      {row(-1, 0, 0, 0, 0, ""), "面积不能为负数"},
      {row(5, 0, 0, 0, 0, ""), "请填写种植人"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(refusal(c.row), c.refused) << c.row.area << " " << c.row.early << " " << c.row.middle << " "
                                         << c.row.late << " " << c.row.ratoon;
  EXPECT_EQ(refusal(row(5, 0, 0, 0, 0, ""), true), "");
}

TEST(FarmRows, AWholeCropGivesWayWhereTheRulesSay) {
  struct Case {
    Crops before;
    Crop crop;
    std::optional<std::vector<double>> after;  // early, middle, late, ratoon
  };
  // The chosen crop takes the whole area and crops that cannot stand beside it drop to 0. Early on
  // {0, 0, 4, 4} gives {4, 0, 4, 0}: it joins late, so ratoon has to go. Ratoon itself pushes
  // nothing out, so on early plus late there is no result.
  const std::vector<Case> cases = {
      {row(4, 0, 0, 4, 4), Crop::early, std::vector<double>{4, 0, 4, 0}},
      {row(4, 0, 4, 0, 0), Crop::early, std::vector<double>{4, 0, 0, 0}},
      {row(4, 0, 0, 0, 4), Crop::early, std::vector<double>{4, 0, 0, 4}},
      {row(4, 4, 0, 4, 0), Crop::middle, std::vector<double>{0, 4, 0, 0}},
      {row(4, 0, 0, 0, 3), Crop::middle, std::vector<double>{0, 4, 0, 3}},
      {row(4, 4, 0, 0, 4), Crop::late, std::vector<double>{4, 0, 4, 0}},
      {row(4, 0, 4, 0, 0), Crop::late, std::vector<double>{0, 0, 4, 0}},
      {row(4, 4, 0, 4, 0), Crop::ratoon, std::nullopt},
      {row(4, 4, 0, 0, 0), Crop::ratoon, std::vector<double>{4, 0, 0, 4}},
      {row(4, 0, 4, 0, 0), Crop::ratoon, std::vector<double>{0, 4, 0, 4}},
  };
  for (const auto& c : cases) {
    Crops before = c.before;
    before.remark = "备注";
    const auto got = full_crop(before, c.crop, false);
    // Must stop the test on a mismatch, because c.after is dereferenced below.
    ASSERT_EQ(got.has_value(), c.after.has_value()) << crop_key(c.crop);
    if (!got) continue;
    EXPECT_EQ((std::vector<double>{got->early, got->middle, got->late, got->ratoon}), *c.after)
        << crop_key(c.crop);
    EXPECT_EQ(got->remark, "");
    EXPECT_EQ(full_crop(before, c.crop, true)->remark, "备注");
  }
  EXPECT_EQ(crop_of_key("early_rice"), Crop::early);
  EXPECT_FALSE(crop_of_key("wheat"));
}

// The plot list writes its objects as text: they read back as the objects
// the other answers carry.
TEST(FarmAnswers, TheListsTextFormIsTheObjectsOwn) {
  // Quotes, a backslash, a line break, a null and long fractions are the values on which
  // hand-written JSON text would differ from the library's.
  Plot plot;
  plot.id = 7;
  plot.village = "东\"村";
  plot.group_name = "1";
  plot.household = "张三\\";
  plot.id_card = "43012419800101123X";
  plot.land_area = 10.25;
  plot.created_at = "2024-03-01 09:00:00";
  plot.updated_at = nullptr;
  Planting a;
  a.id = 3;
  a.plot_id = 7;
  a.planter_name = "甲";
  a.area = 1.0 / 3;
  a.early = 1.0 / 3;
  a.remark = "租种\n";
  Planting b;
  b.id = 4;
  b.plot_id = 7;
  b.area = 2;
  b.ratoon = 1e-7;
  for (const auto& rows : {std::vector<Planting>{}, std::vector<Planting>{a, b}}) {
    std::string text;
    append_plot_item(text, plot, rows);
    // Parsed values are compared, so key order and spacing in the text do not matter; malformed
    // text makes parse throw and fails the test.
    EXPECT_EQ(json::parse(text), plot_item(plot, rows)) << text;
  }
  for (const auto& p : {a, b}) {
    std::string text;
    append_planting(text, p);
    EXPECT_EQ(json::parse(text), planting_json(p)) << text;
  }
}

}  // namespace
}  // namespace tamsu::testing
