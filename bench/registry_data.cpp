/*
 * Generates a whole township in memory from a seed and writes it to a new SQLite database.
 * Township builds groups, families, houses, deceased members and recycled residents as plain
 * structs that refer to each other by index. The write functions insert them parents first and
 * store the new row ids in the structs, where later writers find them. Archives adds veterans,
 * Party members, disabilities and allowances for living residents. One Rng passes through Township
 * and Archives, so the order of calls is part of the result. generate_registry ties the stages
 * together and calls the sibling generators for the remaining records.
 */
#include "bench/registry_data.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "api/db/migrations.h"
#include "api/db/schema_bootstrap.h"
#include "api/db/sqlite_connection.h"
#include "api/service/service.h"
#include "api/service/standalone_db.h"
#include "bench/family_links_data.h"
#include "bench/farm_data.h"
#include "bench/office_data.h"
#include "bench/party_data.h"
#include "bench/registry_slips.h"

namespace tamsu::bench {
namespace {

namespace fs = std::filesystem;
using Day = std::int64_t;  // days since 1970-01-01

// ---- random numbers ---------------------------------------------------------
// Our own generator and samplers: the standard distributions differ between
// library implementations, and the same seed must give the same township
// everywhere.

class Rng {
 public:
  // Fills the four state words one after another; splitmix takes the seed by reference and
  // advances it, so each word comes from a different state.
  explicit Rng(std::uint64_t seed) {
    for (auto& word : s_) word = splitmix(seed);
  }
  // One step of xoshiro256**. The result is computed from s_[1] before the state changes, and the
  // xors must keep this order because later ones read words that earlier ones have updated.
  std::uint64_t next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }
  // lo..hi inclusive.
  std::int64_t uniform(std::int64_t lo, std::int64_t hi) {
    // An empty or single-value range returns lo without using up a random number, so picking from
    // a one-element vector leaves the generator where it was.
    if (hi <= lo) return lo;
    const auto span = static_cast<unsigned __int128>(hi - lo + 1);
    // Takes the high 64 bits of the 128-bit product, which scales the draw to the span without a
    // division: with a span of 6 and a draw of exactly 2^63 the offset is 3.
    return lo + static_cast<std::int64_t>((static_cast<unsigned __int128>(next()) * span) >> 64);
  }
  // The top 53 bits fit a double exactly, so the value is at least 0 and always below 1. chance(0)
  // is therefore never true and chance(1) always is.
  double real() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  bool chance(double p) { return real() < p; }
  // The vector must not be empty: for size 0 the index would still be 0.
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(uniform(0, static_cast<std::int64_t>(v.size()) - 1))];
  }
  // Multiplies uniform draws until the product falls to e^-mean or below and counts the factors
  // before that. For mean 2 the limit is about 0.135; draws of 0.8, 0.5 and 0.3 give products 0.8,
  // 0.4 and 0.12, so the result is 2. A mean of 0 gives 0 after a single draw.
  int poisson(double mean) {
    const double limit = std::exp(-mean);
    int k = 0;
    for (double p = real(); p > limit; p *= real()) ++k;
    return k;
  }
  template <class T>
  void shuffle(std::vector<T>& v) {
    for (std::size_t i = v.size(); i > 1; --i)
      std::swap(v[i - 1], v[static_cast<std::size_t>(uniform(0, i - 1))]);
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  static std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::uint64_t s_[4];
};

struct Weighted {
  const char* value;
  int weight;
};

// Picks values in proportion to integer weights. bounds_ holds the running totals and runs
// parallel to values_; the weights may add up to any positive sum.
class WeightedPicker {
 public:
  template <std::size_t N>
  explicit WeightedPicker(const std::array<Weighted, N>& items) {
    int total = 0;
    for (const auto& it : items) {
      total += it.weight;
      values_.push_back(it.value);
      bounds_.push_back(total);
    }
  }
  const char* pick(Rng& rng) const {
    // Finds the first running total that is not below r. The ethnicities have the totals 965, 977,
    // 987, 992, 997 and 1000, so r = 965 still gives the first entry and r = 970 the second.
    const int r = static_cast<int>(rng.uniform(1, bounds_.back()));
    return values_[static_cast<std::size_t>(std::lower_bound(bounds_.begin(), bounds_.end(), r) -
                                            bounds_.begin())];
  }

 private:
  std::vector<const char*> values_;
  std::vector<int> bounds_;
};

// Pads but never cuts: 7 at width 2 becomes 07, while 123 at width 2 stays 123.
std::string zero_padded(int n, int width) {
  std::string s = std::to_string(n);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

// ---- dates --------------------------------------------------------------------

struct Ymd {
  int y, m, d;
};

// Counts years from March, so that a leap day is the last day of its year, and groups them into
// eras of 400 years with 146097 days. For 1970-01-01 the year becomes 1969, era 4, year of era
// 369, day of year 306 and day of era 135080; 4 * 146097 + 135080 - 719468 is 0.
Day days_from_civil(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy =
      (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<Day>(era) * 146097 + static_cast<Day>(doe) - 719468;
}

// The inverse of days_from_civil. Day 0 leads to era 4 and day of year 306; month index 10 counted
// from March is January, so the year goes up by one and the result is 1970-01-01.
Ymd civil_from_days(Day z) {
  z += 719468;
  const Day era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int y = static_cast<int>(static_cast<Day>(yoe) + era * 400) + (m <= 2);
  return {y, m, d};
}

std::string date_text(Day day) {
  const Ymd c = civil_from_days(day);
  return zero_padded(c.y, 4) + "-" + zero_padded(c.m, 2) + "-" + zero_padded(c.d, 2);
}

// An empty text means the machine's local date, which makes the result depend on the day of the
// run. Other texts must give three numbers with a month of 1 to 12 and a day of 1 to 31, or the
// call throws.
Ymd parse_today(const std::string& text) {
  if (text.empty()) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }
  Ymd c{};
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d", &c.y, &c.m, &c.d) != 3 || c.m < 1 || c.m > 12 || c.d < 1 ||
      c.d > 31) {
    throw std::invalid_argument("today must be YYYY-MM-DD: " + text);
  }
  return c;
}

// Ages and dates relative to one fixed day, so that a run is reproducible.
class Calendar {
 public:
  explicit Calendar(Ymd today) : today_(today), today_day_(days_from_civil(today.y, today.m, today.d)) {}
  Day today() const { return today_day_; }

  // A birth day on which someone is exactly `age` whole years old today, by the
  // registry's rule (a year is complete on the birthday's month and day).
  Day birth_for_age(Rng& rng, int age) const {
    // On 29 February the 28th is used instead, since the year of birth need not have a 29th.
    const int d = (today_.m == 2 && today_.d == 29) ? 28 : today_.d;
    // For today 2025-06-15 and age 30 the range is 1994-06-16 to 1995-06-15: someone born a day
    // earlier is 31, a day later still 29.
    const Day hi = days_from_civil(today_.y - age, today_.m, d);
    const Day lo = days_from_civil(today_.y - age - 1, today_.m, d) + 1;
    return rng.uniform(lo, hi);
  }
  int age(Day birth) const { return years_between(birth, today_day_); }
  // The year difference, less one while the birthday in the later year is still ahead: from
  // 2000-06-16 to 2025-06-15 is 24. Someone born on 29 February completes a year on 1 March in
  // common years.
  static int years_between(Day from, Day to) {
    const Ymd a = civil_from_days(from), b = civil_from_days(to);
    int years = b.y - a.y;
    if (b.m < a.m || (b.m == a.m && b.d < a.d)) --years;
    return years;
  }
  // 29 February moves to the 28th, so the result is a real date in every target year.
  static Day add_years(Day day, int years) {
    const Ymd c = civil_from_days(day);
    return days_from_civil(c.y + years, c.m, (c.m == 2 && c.d == 29) ? 28 : c.d);
  }

 private:
  Ymd today_;
  Day today_day_;
};

// ---- names and vocabularies --------------------------------------------------

// Roughly the national frequency of the common surnames (per mille).
constexpr std::array<Weighted, 100> kSurnames{{
    {"王", 71}, {"李", 70}, {"张", 64}, {"刘", 54}, {"陈", 45}, {"杨", 32}, {"黄", 22}, {"赵", 21},
    {"吴", 20}, {"周", 19}, {"徐", 15}, {"孙", 15}, {"马", 14}, {"朱", 13}, {"胡", 13}, {"郭", 11},
    {"何", 11}, {"高", 10}, {"林", 10}, {"罗", 9},  {"郑", 9},  {"梁", 8},  {"谢", 8},  {"宋", 7},
    {"唐", 7},  {"许", 6},  {"韩", 6},  {"冯", 6},  {"邓", 6},  {"曹", 6},  {"彭", 5},  {"曾", 5},
    {"肖", 5},  {"田", 5},  {"董", 5},  {"袁", 5},  {"潘", 4},  {"于", 4},  {"蒋", 4},  {"蔡", 4},
    {"余", 4},  {"杜", 4},  {"叶", 4},  {"程", 4},  {"苏", 3},  {"魏", 3},  {"吕", 3},  {"丁", 3},
    {"任", 3},  {"沈", 3},  {"姚", 3},  {"卢", 3},  {"姜", 3},  {"崔", 3},  {"钟", 3},  {"谭", 3},
    {"陆", 3},  {"汪", 3},  {"范", 3},  {"金", 3},  {"石", 3},  {"廖", 3},  {"贾", 3},  {"夏", 3},
    {"韦", 3},  {"付", 3},  {"方", 3},  {"白", 2},  {"邹", 2},  {"孟", 2},  {"熊", 2},  {"秦", 2},
    {"邱", 2},  {"江", 2},  {"尹", 2},  {"薛", 2},  {"闫", 2},  {"段", 2},  {"雷", 2},  {"侯", 2},
    {"龙", 2},  {"史", 2},  {"陶", 2},  {"黎", 2},  {"贺", 2},  {"顾", 2},  {"毛", 2},  {"郝", 2},
    {"龚", 2},  {"邵", 2},  {"万", 2},  {"钱", 2},  {"严", 2},  {"覃", 2},  {"武", 2},  {"戴", 2},
    {"莫", 2},  {"孔", 2},  {"向", 2},  {"汤", 2},
}};

// Given names follow the fashion of the birth years: four eras, two genders.
struct NamePools {
  std::vector<std::string> whole;   // complete two-character names
  std::vector<std::string> first;   // first characters of composed names
  std::vector<std::string> second;  // second characters (and one-character names)
};

// Builds the eight pools once, on the first call, and returns a reference that stays valid for the
// whole run. They lie in pairs, men before women, so era 2 for a woman is pool 5.
const NamePools& name_pools(int era, bool male) {
  static const std::array<NamePools, 8> pools = [] {
    auto split = [](std::string_view s) {
      std::vector<std::string> out;
      std::size_t i = 0;
      while (i < s.size()) {
        if (s[i] == ' ') {
          ++i;
          continue;
        }
        std::size_t j = s.find(' ', i);
        if (j == std::string_view::npos) j = s.size();
        out.emplace_back(s.substr(i, j - i));
        i = j;
      }
      return out;
    };
    auto chars = [](std::string_view s) {
      std::vector<std::string> out;
      for (std::size_t i = 0; i < s.size(); i += 3) out.emplace_back(s.substr(i, 3));  // CJK: 3 bytes each
      return out;
    };
    std::array<NamePools, 8> p;
    // Born before 1955.
    p[0] = {split("建国 国庆 德明 德胜 志明 长生 福生 春生 金生 桂生 和平 解放 立新 文华 光明 树林 振华 "
                  "永清 满堂 有才 炳坤 先明 伏生 冬生 仁和 秋生 玉林 正清"),
            chars("德国建志福长春金桂树永世仁正玉先秋"), chars("明生华林清才山荣贵发成富财祥堂")};
    p[1] = {split("秀英 桂英 桂兰 秀兰 玉兰 凤英 淑珍 翠花 春花 冬梅 菊香 玉珍 美华 素珍 月娥 凤娥 金莲 "
                  "秋菊 腊梅 满秀 桂香 淑英 秀珍 玉梅 银秀 冬英"),
            chars("秀桂玉凤淑翠春冬菊素月金秋满银"), chars("英兰珍花梅香华娥莲秀芝凤")};
    // 1955-1979.
    p[2] = {split("建军 建平 国平 志勇 海军 红兵 卫东 小平 正华 湘平 湘军 建华 国强 志刚 长青 跃进 新民 "
                  "向阳 胜利 红军 建明 湘林 铁军 利民"),
            chars("建国志海红卫小正湘新向利铁跃长"), chars("伟勇军强斌平辉刚波明华兵东民林")};
    p[3] = {split("丽华 红梅 小红 桂芳 湘玲 春燕 海燕 建英 秋红 美玲 小英 丽萍 红霞 金凤 艳芳 湘英 玉红 "
                  "春兰 冬梅 雪梅 秀云 满英"),
            chars("丽红小桂湘春海建秋美艳玉雪金"), chars("丽芳霞燕红艳敏娟华梅英玲萍云凤")};
    // 1980-1999.
    p[4] = {split("文杰 志强 晓东 海涛 俊杰 建波 鹏飞 超群 伟华 嘉伟 国栋 子健 亚军 振宇 剑锋 明辉 晓峰 "
                  "志远 宏伟 家乐 俊峰 晓明 永辉 立峰"),
            chars("文志晓海俊建鹏伟嘉国子亚振剑明宏家永立"), chars("杰磊涛鹏超亮浩俊宇帅剑凯峰辉斌波")};
    p[5] = {split("婷婷 丽娟 晓燕 文静 玲玲 思思 晓丽 雅婷 佳佳 丹丹 欢欢 莉莉 小芳 慧敏 美玲 晓红 雪莲 "
                  "倩倩 亚楠 艳玲"),
            chars("晓文丽雅佳思慧美雪亚艳小梦"), chars("婷静娜倩琳丹晶敏慧佳雪梦欢芬燕")};
    // 2000 onwards.
    p[6] = {split("浩然 子轩 宇轩 梓豪 俊熙 一鸣 思远 子墨 浩宇 博文 宇航 嘉豪 泽宇 锦程 天佑 奕辰 皓轩 "
                  "梓睿 俊宇 沐阳 子豪 明轩 逸凡 铭泽"),
            chars("浩子宇梓俊一思博嘉泽锦天奕皓沐明逸铭承"), chars("然轩豪熙鸣远墨宇文航程佑辰睿阳泽凡")};
    p[7] = {split("梓涵 欣怡 子涵 诗涵 雨桐 可馨 思琪 梦瑶 若汐 一诺 紫萱 语嫣 佳怡 心怡 雨欣 依依 晨曦 "
                  "芷若 沐晴 安琪 梓萱 诗琪 欣妍 雨涵"),
            chars("梓欣子诗雨可思梦若一紫语佳心依晨芷沐安"), chars("涵怡桐馨琪瑶汐诺萱嫣欣依曦若晴琪妍")};
    return p;
  }();
  return pools[static_cast<std::size_t>(era * 2 + (male ? 0 : 1))];
}

int name_era(int birth_year) {
  if (birth_year < 1955) return 0;
  if (birth_year < 1980) return 1;
  if (birth_year < 2000) return 2;
  return 3;
}

constexpr std::array<Weighted, 6> kEthnicities{
    {{"汉族", 965}, {"土家族", 12}, {"苗族", 10}, {"侗族", 5}, {"瑶族", 5}, {"回族", 3}}};

const std::vector<std::string> kMobilePrefixes = {
    "130", "131", "132", "133", "135", "136", "137", "138", "139", "150", "151",
    "152", "153", "155", "156", "157", "158", "159", "173", "176", "177", "180",
    "181", "182", "183", "185", "186", "187", "188", "189", "191", "198", "199"};

const std::vector<std::string> kWorkPlaces = {"广东深圳", "广东东莞", "广东广州", "广东佛山", "浙江义乌",
                                              "浙江宁波", "江苏苏州", "福建厦门", "长沙",     "上海"};

// A county that became a county-level city in 2017: numbers issued before keep
// the old code, later births get the new one.
constexpr const char* kOldAreaCode = "430124";
constexpr const char* kNewAreaCode = "430182";
constexpr int kNewAreaCodeYear = 2017;

// ---- the township in memory ------------------------------------------------------

struct Person {
  std::string surname;
  std::string name;
  bool male = true;
  Day birth = 0;
  std::string relation;
  std::string id_card;
  std::string phone;
  std::string ethnicity;
  std::string education;
  std::string work_info;
  bool null_life_status = false;  // older imports left the status empty
  bool deceased = false;
  Day death = 0;
  std::string death_cause;
  std::string deleted_at;  // recycle bin
  // 0 until write_households has inserted the person; the archives refer to residents by it.
  std::int64_t id = 0;
};

struct House {
  std::string building, unit, room_no, address, remark;
  // When false, lat and lng are written as NULL rather than 0.
  bool has_position = false;
  double lat = 0, lng = 0;
  std::int64_t id = 0;
};

// group and house are indexes into the township's vectors and become row ids only when the
// household is written. members is never empty after make_family, and much of the code takes
// members[0] as the head.
struct Household {
  int group = -1;  // index into groups, -1 = not grouped
  int house = -1;
  std::string number;
  std::vector<Person> members;  // living members, the head first
  std::vector<Person> former;   // deceased former members
  bool vacant = false, separated = false;
  std::string actual_address, remark;
  double land_area = 0;
  std::int64_t id = 0;
};

struct Group {
  std::string name, code, leader_name, phone, remark;
  std::vector<std::string> hamlets;
  std::string clan[2];  // surnames of the families that settled the group
  double lat = 0, lng = 0;
  int door_counter = 0;
  std::int64_t id = 0;
};

// A deceased former member the generator may record for a household: the
// head's late spouse or parent.
struct DeceasedCandidate {
  int household;
  const char* relation;
  bool male;
  std::string surname;
  int age_today;  // the age they would have reached
};

class Township {
 public:
  Township(const RegistryOptions& o, Rng& rng, const Calendar& cal)
      : opt_(o), rng_(rng), cal_(cal), surnames_(kSurnames), ethnicities_(kEthnicities) {}

  // The steps depend on each other: a family's surname can come from its group's clans, so groups
  // are assigned first; the land area counts the members, so houses come after families; and the
  // recycle bin takes from finished households. All steps share one generator, so swapping two of
  // them changes the township even where it would still work.
  void build() {
    make_groups();
    const int deceased = static_cast<int>(std::llround(opt_.residents * opt_.deceased_share));
    // The deceased are part of the requested number of residents: 1000 residents with a share of
    // 0.1 make 100 deceased and 900 living.
    const int living = opt_.residents - deceased;
    // Without this check household_sizes would never end, because it cannot shrink a household
    // below one member.
    if (living < opt_.households)
      throw std::invalid_argument(
          "every household needs a living head: too few residents for the households");
    const std::vector<int> sizes = household_sizes(living);
    households_.resize(static_cast<std::size_t>(opt_.households));
    assign_groups();
    for (std::size_t i = 0; i < households_.size(); ++i) make_family(static_cast<int>(i), sizes[i]);
    make_houses();
    record_deceased(deceased);
    move_some_to_recycle_bin();
  }

  std::vector<Group> groups_;
  std::vector<House> houses_;
  std::vector<Household> households_;

  std::string random_name(bool male, int birth_year, const std::string& surname) {
    return surname + given_name(male, birth_year, "");
  }
  std::string mobile() { return rng_.pick(kMobilePrefixes) + digits(8); }

 private:
  std::string digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng_.uniform(0, 9));
    return s;
  }

  std::string national_surname() { return surnames_.pick(rng_); }
  // Nearly half the draws in a group give one of its two clan surnames, so families there often
  // share a name; ungrouped households (-1) have no clan and go straight to the national list.
  std::string clan_or_national_surname(int group) {
    if (group >= 0 && rng_.chance(0.45))
      return groups_[static_cast<std::size_t>(group)].clan[rng_.uniform(0, 1)];
    return national_surname();
  }

  // `generation` is a character siblings share (字辈), or "".
  std::string given_name(bool male, int birth_year, const std::string& generation) {
    const NamePools& pool = name_pools(name_era(birth_year), male);
    if (!generation.empty()) return generation + rng_.pick(pool.second);
    // One draw decides the form: below 0.40 a complete name, then a band of one-character names,
    // then a name composed from two pools. At 0.55 someone born in 1970 gets one character,
    // someone born in 1940 a composed name.
    const double r = rng_.real();
    if (r < 0.40) return rng_.pick(pool.whole);
    // One-character names were most common among those born 1960-1995.
    const double single = (birth_year >= 1960 && birth_year < 1995) ? 0.25 : 0.10;
    if (r < 0.40 + single) return rng_.pick(pool.second);
    return rng_.pick(pool.first) + rng_.pick(pool.second);
  }

  void make_groups() {
    static const std::vector<std::string> kNature = {"枫树", "樟树", "石", "大", "小", "新", "老", "上",
                                                     "下",   "竹",   "茶", "杉", "桐", "松", "荷", "柳"};
    static const std::vector<std::string> kPlace = {"湾", "冲", "坪", "屋", "塘",
                                                    "岭", "垅", "坳", "铺", "桥"};
    groups_.resize(static_cast<std::size_t>(opt_.groups));
    for (int g = 0; g < opt_.groups; ++g) {
      Group& grp = groups_[static_cast<std::size_t>(g)];
      grp.name = std::to_string(g + 1) + "组";
      grp.code = zero_padded(g + 1, 2);
      grp.clan[0] = national_surname();
      grp.clan[1] = national_surname();
      const int n = static_cast<int>(rng_.uniform(2, 4));
      while (static_cast<int>(grp.hamlets.size()) < n) {
        std::string h = rng_.chance(0.5) ? grp.clan[rng_.uniform(0, 1)] + "家" + rng_.pick(kPlace)
                                         : rng_.pick(kNature) + rng_.pick(kPlace);
        if (std::find(grp.hamlets.begin(), grp.hamlets.end(), h) == grp.hamlets.end())
          grp.hamlets.push_back(h);
      }
      const int leader_year = civil_from_days(cal_.today()).y - static_cast<int>(rng_.uniform(38, 66));
      grp.leader_name = grp.clan[0] + given_name(true, leader_year, "");
      grp.phone = mobile();
      grp.remark = "含";
      for (std::size_t i = 0; i < grp.hamlets.size(); ++i) grp.remark += (i ? "、" : "") + grp.hamlets[i];
      grp.lat = 28.25 + (rng_.real() - 0.5) * 0.1;
      grp.lng = 112.55 + (rng_.real() - 0.5) * 0.1;
    }
  }

  // Living members per household: one plus a Poisson count, so that lone elders
  // and couples are common and big three-generation families rare, then nudged
  // until the sum is exact.
  std::vector<int> household_sizes(int living) {
    const int h = opt_.households;
    const double mean = static_cast<double>(living) / h;
    // Three above the rounded-up mean and at least 10, so the households together always have room
    // for everyone: a mean of 3.2 gives 10, a mean of 9.5 gives 13.
    const int cap = std::max(10, static_cast<int>(std::ceil(mean)) + 3);
    std::vector<int> sizes(static_cast<std::size_t>(h));
    long long sum = 0;
    for (auto& s : sizes) {
      s = std::min(cap, 1 + rng_.poisson(std::max(0.0, mean - 1)));
      sum += s;
    }
    // Moves one person at a time into or out of a random household until the sum fits. Draws that
    // hit a household which cannot move in the needed direction change nothing. The loop ends
    // because living lies between the number of households and that number times the cap.
    while (sum != living) {
      auto& s = sizes[static_cast<std::size_t>(rng_.uniform(0, h - 1))];
      if (sum > living && s > 1) {
        --s;
        --sum;
      } else if (sum < living && s < cap) {
        ++s;
        ++sum;
      }
    }
    return sizes;
  }

  // Groups differ in size; households are entered group by group (one sheet per
  // group), the ungrouped ones last.
  void assign_groups() {
    std::vector<double> weight(static_cast<std::size_t>(opt_.groups));
    double total = 0;
    for (auto& w : weight) total += (w = 0.6 + 0.8 * rng_.real());
    std::vector<int> group_of(households_.size());
    for (auto& g : group_of) {
      if (opt_.groups == 0 || rng_.chance(opt_.ungrouped_share)) {
        g = -1;
        continue;
      }
      // Walks along the weights until r falls inside one. With weights 0.8, 1.2 and 1.0 and r =
      // 1.5, the first is subtracted, 0.7 is below 1.2, and the second group is chosen. The g + 1
      // test keeps a rounding remainder in the last group.
      double r = rng_.real() * total;
      g = 0;
      while (g + 1 < opt_.groups && r >= weight[static_cast<std::size_t>(g)])
        r -= weight[static_cast<std::size_t>(g++)];
    }
    // As unsigned, -1 is the largest value. Households take over this order, so those of one group
    // end up side by side, which make_houses needs when it compares a household with the one
    // before.
    std::stable_sort(group_of.begin(), group_of.end(), [](int a, int b) {
      return static_cast<unsigned>(a) < static_cast<unsigned>(b);  // -1 sorts last
    });
    const int gw = opt_.groups >= 100 ? 3 : 2;
    int seq_width = 4;
    // Widens the running number with the township, so 25000 households get five digits and no
    // group can overflow its field.
    for (int n = static_cast<int>(households_.size()); n >= 10000; n /= 10) ++seq_width;
    // Slot 0 counts the ungrouped households, slot g + 1 the group with index g.
    std::vector<int> seq(static_cast<std::size_t>(opt_.groups) + 1, 0);
    for (std::size_t i = 0; i < households_.size(); ++i) {
      Household& hh = households_[i];
      hh.group = group_of[i];
      // Taken even if the household then stays without a number, which leaves a gap. With fewer
      // than 100 groups the 15th household of group index 2 becomes 030015; ungrouped ones start
      // with 00.
      const int no = ++seq[static_cast<std::size_t>(hh.group + 1)];
      // A few households were registered without a number.
      if (rng_.chance(0.003)) continue;
      hh.number = zero_padded(hh.group + 1, gw) + zero_padded(no, seq_width);
    }
  }

  Person person(const std::string& surname, bool male, int age, const char* relation,
                const std::string& generation = "") {
    Person p;
    p.surname = surname;
    p.male = male;
    // The birth day must come before the name, because the name pool depends on the birth year.
    // Identity number, phone and the rest stay empty until fill_person.
    p.birth = cal_.birth_for_age(rng_, std::clamp(age, 0, 95));
    p.relation = relation;
    p.name = surname + given_name(male, civil_from_days(p.birth).y, generation);
    return p;
  }

  int age_of(const Person& p) const { return cal_.age(p.birth); }

  static int spouse_age(Rng& rng, int head_age, bool head_male) {
    // Wives are mostly a little younger than their husbands.
    const int gap = static_cast<int>(rng.uniform(-2, 6));
    // For a head of 50 this gives a wife of 44 to 52 or a husband of 48 to 56; the clamp keeps
    // both adult and within the 95 years person() allows.
    return std::clamp(head_male ? head_age - gap : head_age + gap, 20, 95);
  }

  int child_age(int mother_age) { return std::max(0, mother_age - static_cast<int>(rng_.uniform(21, 38))); }

  // One household's living members, head first, and the late relatives the
  // household may have on record.
  void make_family(int index, int size) {
    Household& hh = households_[static_cast<std::size_t>(index)];
    std::vector<Person>& m = hh.members;
    const int group = hh.group;
    // Counts the members still to be added; the helpers below lower it. Where parents may be
    // skipped, the branch ends by giving the rest to add_children, which adds exactly the number
    // asked for, so the family still reaches its size.
    int left = size - 1;
    const std::string head_surname = clan_or_national_surname(group);

    // Must run directly after the head is added: mother_age_of_head_children and family_surname
    // look for a spouse only at m[1].
    auto add_spouse_of_head = [&]() {
      const Person& head = m[0];
      m.push_back(person(national_surname(), !head.male, spouse_age(rng_, age_of(head), head.male),
                         head.male ? "妻" : "夫"));
      --left;
    };
    // The wife's age when the head has one, the head's own age when she is a woman. For a man
    // without a wife his age less two stands in for the missing mother.
    auto mother_age_of_head_children = [&]() {
      if (m.size() > 1 && (m[1].relation == std::string("妻") || m[1].relation == std::string("夫")))
        return m[0].male ? age_of(m[1]) : age_of(m[0]);
      return m[0].male ? age_of(m[0]) - 2 : age_of(m[0]);
    };
    auto family_surname = [&]() {
      if (!m[0].male && m.size() > 1 && m[1].relation == std::string("夫")) return m[1].surname;
      return m[0].surname;
    };
    // The head's children: ordinal relations (长子, 次子…) in a fifth of the
    // households, plain 子/女 elsewhere; some siblings share a generation character.
    const bool ordinals = rng_.chance(0.2);
    std::string generation;
    auto add_children = [&](int count, int mother_age) {
      if (count <= 0) return;
      const std::string surname = family_surname();
      std::vector<Person> kids;
      for (int i = 0; i < count; ++i) {
        const bool male = rng_.chance(0.52);
        const int age = child_age(mother_age);
        // Tried again for each child until it succeeds once; that child and the later ones share
        // the character, while those before it have unrelated names.
        if (generation.empty() && rng_.chance(0.3)) {
          const int year = civil_from_days(cal_.today()).y - age;
          generation = rng_.pick(name_pools(name_era(year), male).first);
        }
        kids.push_back(person(surname, male, age, male ? "子" : "女", generation));
      }
      // The children were drawn in no order of age, so they are sorted oldest first before the
      // ordinals are given out. A fourth son or daughter keeps the plain relation.
      if (ordinals) {
        std::sort(kids.begin(), kids.end(),
                  [](const Person& a, const Person& b) { return a.birth < b.birth; });
        static const char* kSons[] = {"长子", "次子", "三子"};
        static const char* kDaughters[] = {"长女", "次女", "三女"};
        int sons = 0, daughters = 0;
        for (auto& k : kids) {
          if (k.male && sons < 3)
            k.relation = kSons[sons++];
          else if (!k.male && daughters < 3)
            k.relation = kDaughters[daughters++];
        }
      }
      for (auto& k : kids) m.push_back(std::move(k));
      left -= count;
    };
    // Adds up to count parents, alternating father and mother. One who would be over 95 is left
    // out and left stays as it was: for a head of 68 a father is 92 to 104. The father has the
    // head's surname, the mother one of her own.
    auto add_parents = [&](int count) {
      // Widowed mothers outlive fathers: a lone parent is more often the mother.
      const int head_age = age_of(m[0]);
      bool father = rng_.chance(0.4);
      for (int i = 0; i < count && left > 0; ++i, father = !father) {
        const int age = head_age + static_cast<int>(rng_.uniform(22, 34)) + (father ? 2 : 0);
        if (age > 95) continue;
        m.push_back(father ? person(m[0].surname, true, age, "父亲")
                           : person(national_surname(), false, age, "母亲"));
        --left;
      }
    };

    if (size == 1) {
      // Lone elders (often widows) or single adults.
      const bool elder = rng_.chance(0.6);
      const bool male = rng_.chance(elder ? 0.45 : 0.75);
      m.push_back(person(head_surname, male,
                         static_cast<int>(elder ? rng_.uniform(60, 92) : rng_.uniform(22, 59)), "户主"));
    } else if (size == 2) {
      const double r = rng_.real();
      if (r < 0.6) {
        const int age = static_cast<int>(rng_.chance(0.6) ? rng_.uniform(55, 88) : rng_.uniform(24, 54));
        m.push_back(person(head_surname, rng_.chance(0.9), age, "户主"));
        add_spouse_of_head();
      } else if (r < 0.8) {
        m.push_back(person(head_surname, rng_.chance(0.8), static_cast<int>(rng_.uniform(24, 58)), "户主"));
        add_parents(1);
        if (left > 0) add_children(left, mother_age_of_head_children());
      } else {
        m.push_back(person(head_surname, rng_.chance(0.55), static_cast<int>(rng_.uniform(32, 78)), "户主"));
        add_children(1, mother_age_of_head_children());
      }
    } else if (size >= 4 && rng_.chance(0.4)) {
      // Three generations: the head, a married son (or a daughter whose husband
      // moved in) and the grandchildren.
      m.push_back(person(head_surname, rng_.chance(0.85), static_cast<int>(rng_.uniform(52, 82)), "户主"));
      if (rng_.chance(age_of(m[0]) >= 75 ? 0.6 : 0.85)) add_spouse_of_head();
      const int mother = mother_age_of_head_children();
      const int child_max = std::max(24, mother - 19);
      // The married child is 21 to 32 years younger than the mother but at least 24, and the upper
      // bound leaves 19 years between them: a mother of 50 has one of 24 to 29.
      const int child = std::clamp(mother - static_cast<int>(rng_.uniform(21, 32)), 24, child_max);
      const bool daughter_line = rng_.chance(0.1);
      const std::string surname = family_surname();
      std::string grand_surname = surname;
      int grand_mother;
      if (!daughter_line) {
        m.push_back(person(surname, true, child, ordinals ? "长子" : "子"));
        m.push_back(person(national_surname(), false, spouse_age(rng_, child, true), "儿媳"));
        grand_mother = age_of(m.back());
      } else {
        m.push_back(person(surname, false, child, ordinals ? "长女" : "女"));
        Person husband =
            person(national_surname(), true, child + static_cast<int>(rng_.uniform(-1, 5)), "女婿");
        // Read before the husband is moved into the list, which may leave his strings empty.
        grand_surname = husband.surname;
        m.push_back(std::move(husband));
        grand_mother = child;
      }
      left -= 2;
      const int grandchildren = std::min(left, static_cast<int>(rng_.uniform(1, 4)));
      for (int i = 0; i < grandchildren; ++i) {
        const bool male = rng_.chance(0.52);
        const char* rel = daughter_line ? (male ? "外孙" : "外孙女") : (male ? "孙子" : "孙女");
        m.push_back(person(grand_surname, male, child_age(grand_mother), rel));
      }
      left -= grandchildren;
      if (left > 0 && age_of(m[0]) <= 68 && rng_.chance(0.5)) add_parents(std::min(left, 2));
      if (left > 0) add_children(left, mother);  // unmarried younger children
    } else {
      // A couple (or a lone parent) with children, sometimes the head's parents.
      const int age = static_cast<int>(rng_.chance(0.7) ? rng_.uniform(30, 55) : rng_.uniform(25, 68));
      m.push_back(person(head_surname, rng_.chance(0.88), age, "户主"));
      if (rng_.chance(0.9)) add_spouse_of_head();
      if (left >= 2 && rng_.chance(0.3)) add_parents(rng_.chance(0.5) ? 1 : 2);
      if (left >= 2 && rng_.chance(0.03)) {
        // An unmarried brother or sister of the head.
        const bool male = rng_.chance(0.5);
        const int sib = std::clamp(age_of(m[0]) + static_cast<int>(rng_.uniform(-8, 8)), 18, 95);
        const char* rel = male ? (sib > age_of(m[0]) ? "兄" : "弟") : (sib > age_of(m[0]) ? "姐" : "妹");
        m.push_back(person(m[0].surname, male, sib, rel));
        --left;
      }
      add_children(left, mother_age_of_head_children());
    }
    // Both need the finished list: each member gets a number and work there, and the missing
    // relatives can only be told once all relations are set.
    finish_members(hh);
    note_deceased_candidates(index);
  }

  // Identity numbers, mobile numbers, education and work for the living members.
  void finish_members(Household& hh) {
    for (Person& p : hh.members) fill_person(p);
  }

  // Serves the living and the deceased. For the deceased the age at death decides the schooling,
  // and phone, work and the empty life status are left out.
  void fill_person(Person& p) {
    p.id_card = unique_id_card(p.birth, p.male);
    p.ethnicity = ethnicities_.pick(rng_);
    const int age = p.deceased ? Calendar::years_between(p.birth, p.death) : age_of(p);
    const int year = civil_from_days(p.birth).y;
    p.education = education(age, year);
    if (!p.deceased) {
      if (age >= 18 && rng_.chance(age >= 75 ? 0.55 : 0.9)) p.phone = mobile();
      p.work_info = work(age, p.education);
      p.null_life_status = rng_.chance(0.03);
    }
  }

  // Under 18 the age decides, and from there the year of birth. The limits are cumulative, so the
  // same draw rises with the generation: 0.82 gives 初中 before 1955, 高中 before 1975, 中专 before 1990
  // and 大专 from then on.
  std::string education(int age, int birth_year) {
    if (age < 3) return "";
    if (age < 6) return "学龄前";
    if (age < 12) return "小学在读";
    if (age < 15) return "初中在读";
    if (age < 18) return rng_.chance(0.7) ? "高中在读" : "中专在读";
    const double r = rng_.real();
    if (birth_year < 1955) return r < 0.3 ? "文盲或半文盲" : r < 0.8 ? "小学" : r < 0.95 ? "初中" : "高中";
    if (birth_year < 1975)
      return r < 0.3 ? "小学" : r < 0.8 ? "初中" : r < 0.95 ? "高中" : r < 0.98 ? "中专" : "大专";
    if (birth_year < 1990)
      return r < 0.1    ? "小学"
             : r < 0.6  ? "初中"
             : r < 0.8  ? "高中"
             : r < 0.88 ? "中专"
             : r < 0.96 ? "大专"
                        : "本科";
    return r < 0.3    ? "初中"
           : r < 0.55 ? "高中"
           : r < 0.67 ? "中专"
           : r < 0.85 ? "大专"
           : r < 0.99 ? "本科"
                      : "硕士研究生";
  }

  std::string work(int age, const std::string& education) {
    if (age < 18) return "";
    if (age < 23 && (education == "本科" || education == "大专")) return "在校大学生";
    if (age <= 60) {
      const double r = rng_.real();
      if (r < 0.45) return "外出务工（" + rng_.pick(kWorkPlaces) + "）";
      if (r < 0.75) return "在家务农";
      if (r < 0.85) return "个体经营";
      if (r < 0.90) return "本地企业务工";
      return "";
    }
    return rng_.chance(0.4) ? "在家务农" : "";
  }

  // Builds an 18-character number: six digits of area, eight of the birth date, three of sequence
  // and the check character. A draw of 123 becomes sequence 247 for a man and 246 for a woman.
  std::string unique_id_card(Day birth, bool male) {
    const Ymd c = civil_from_days(birth);
    const std::string prefix = (c.y >= kNewAreaCodeYear ? kNewAreaCode : kOldAreaCode) + zero_padded(c.y, 4) +
                               zero_padded(c.m, 2) + zero_padded(c.d, 2);
    for (;;) {
      // The third sequence digit is odd for men, even for women.
      const int seq = static_cast<int>(rng_.uniform(0, 499)) * 2 + (male ? 1 : 0);
      const std::string first17 = prefix + zero_padded(seq, 3);
      std::string number = first17;
      number += id_card_check_char(number);
      // insert reports whether the number was new; a taken one goes round again with another
      // sequence. One area and birth date offer 500 numbers to each sex, so no more people than
      // that may share them.
      if (used_id_cards_.insert(number).second) return number;
    }
  }

  // Lists the relatives this household lacks and may have lost; record_deceased later picks among
  // those of all households. The limits on the head's age keep the relatives' ages plausible: the
  // father of a head of 74 would be at most 108.
  void note_deceased_candidates(int index) {
    const Household& hh = households_[static_cast<std::size_t>(index)];
    const Person& head = hh.members[0];
    const int head_age = age_of(head);
    bool has_spouse = false, has_father = false, has_mother = false;
    for (const Person& p : hh.members) {
      has_spouse |= p.relation == "妻" || p.relation == "夫";
      has_father |= p.relation == "父亲";
      has_mother |= p.relation == "母亲";
    }
    if (!has_spouse && head_age >= 50)
      candidates_.push_back(
          {index, head.male ? "妻" : "夫", !head.male, national_surname(),
           head_age + static_cast<int>(head.male ? rng_.uniform(-6, 2) : rng_.uniform(-2, 6))});
    if (!has_father && head_age >= 28 && head_age <= 74)
      candidates_.push_back(
          {index, "父亲", true, head.surname, head_age + static_cast<int>(rng_.uniform(24, 34))});
    if (!has_mother && head_age >= 28 && head_age <= 76)
      candidates_.push_back(
          {index, "母亲", false, national_surname(), head_age + static_cast<int>(rng_.uniform(21, 32))});
  }

  // Late spouses and parents: died within the last fifteen years (earlier when
  // they would otherwise have passed 100), at 45 or older.
  void record_deceased(int count) {
    rng_.shuffle(candidates_);
    for (std::size_t i = 0; count > 0; ++i) {
      // The list grows when it runs out, so the loop always reaches the requested count. This
      // happens before c is bound, since push_back can move the elements.
      if (i >= candidates_.size()) {
        // Too few heads with a missing spouse or parent (tiny townships): other
        // relatives then.
        const int h = static_cast<int>(rng_.uniform(0, opt_.households - 1));
        const bool male = rng_.chance(0.5);
        candidates_.push_back({h, "其他", male, national_surname(), static_cast<int>(rng_.uniform(60, 95))});
      }
      const DeceasedCandidate& c = candidates_[i];
      Person p;
      p.surname = c.surname;
      p.male = c.male;
      p.relation = c.relation;
      p.deceased = true;
      const Ymd t = civil_from_days(cal_.today());
      const int d = (t.m == 2 && t.d == 29) ? 28 : t.d;
      const int age = std::max(46, c.age_today);
      // The same range as birth_for_age, written out because person() would cut the age to 95.
      p.birth = rng_.uniform(days_from_civil(t.y - age - 1, t.m, d) + 1, days_from_civil(t.y - age, t.m, d));
      const Day latest = std::min(cal_.today() - 1, Calendar::add_years(p.birth, 100));
      // The later of the 45th birthday and 15 years ago, but not after latest. Someone who would
      // be 108 now passed 100 about eight years ago, so the death falls between 15 and 8 years
      // back.
      const Day earliest =
          std::min(latest, std::max(Calendar::add_years(p.birth, 45), cal_.today() - 15 * 365));
      p.death = rng_.uniform(earliest, latest);
      p.name = p.surname + given_name(p.male, civil_from_days(p.birth).y, "");
      static const std::vector<std::string> kCauses = {"病故",     "病故", "病故", "自然死亡",
                                                       "自然死亡", "意外", ""};
      p.death_cause = rng_.pick(kCauses);
      fill_person(p);
      households_[static_cast<std::size_t>(c.household)].former.push_back(std::move(p));
      --count;
    }
  }

  void move_some_to_recycle_bin() {
    long long living = 0;
    for (const Household& hh : households_) living += static_cast<long long>(hh.members.size());
    int count = static_cast<int>(std::llround(static_cast<double>(living) * opt_.recycle_bin_share));
    // The limit on tries ends the search when too few households have a second member.
    for (int tries = 0; count > 0 && tries < 100000; ++tries) {
      Household& hh = households_[static_cast<std::size_t>(rng_.uniform(0, opt_.households - 1))];
      if (hh.members.size() < 2) continue;  // the head stays
      // Index 0 is left out: the household row and the allowance rows copy the head's data, and
      // the writers expect a head.
      Person& p = hh.members[static_cast<std::size_t>(
          rng_.uniform(1, static_cast<std::int64_t>(hh.members.size()) - 1))];
      if (!p.deleted_at.empty()) continue;
      const Day day = cal_.today() - rng_.uniform(1, 90);
      p.deleted_at = date_text(day) + " " + zero_padded(static_cast<int>(rng_.uniform(8, 17)), 2) + ":" +
                     zero_padded(static_cast<int>(rng_.uniform(0, 59)), 2) + ":" +
                     zero_padded(static_cast<int>(rng_.uniform(0, 59)), 2);
      --count;
    }
  }

  // Houses: most households in a hamlet of their group, some in the resettlement
  // blocks, the ungrouped ones in the market town; a household split off from
  // its parents' often stays in the same house.
  void make_houses() {
    static const std::vector<std::string> kStreets = {"新街", "老街", "建设路", "人民路", "河西街"};
    static const std::vector<std::string> kHouseRemarks = {"砖混两层", "危房改造", "易地扶贫搬迁",
                                                           "木结构老屋"};
    int block_rooms = 0;
    for (std::size_t i = 0; i < households_.size(); ++i) {
      Household& hh = households_[i];
      // Works because households of one group are neighbours in the vector. A chain is possible,
      // since the previous household may itself share a house.
      if (i > 0 && households_[i - 1].group == hh.group && rng_.chance(0.04)) {
        hh.house = households_[i - 1].house;
      } else {
        House house;
        if (hh.group < 0) {
          house.building = rng_.pick(kStreets);
          house.room_no = std::to_string(rng_.uniform(1, 260));
          house.address = "集镇" + house.building + house.room_no + "号";
        } else if (rng_.chance(0.08)) {
          // Blocks of three units, six floors, two flats a floor, filled in turn.
          const int k = block_rooms++;
          // 36 flats fill a building. Flat k = 50 is in building 2; 50 % 36 = 14 puts it in unit
          // 2, 50 % 12 = 2 on floor 2, and being even it ends in 01, so the room is 201.
          house.building = "安置小区" + std::to_string(1 + k / 36) + "栋";
          house.unit = std::to_string(1 + k % 36 / 12) + "单元";
          house.room_no = std::to_string(1 + k % 12 / 2) + (k % 2 ? "02" : "01");
          house.address = house.building + house.unit + house.room_no;
        } else {
          Group& g = groups_[static_cast<std::size_t>(hh.group)];
          house.building = rng_.pick(g.hamlets);
          house.room_no = std::to_string(++g.door_counter);
          house.address = g.name + house.building + house.room_no + "号";
        }
        if (rng_.chance(0.05)) house.remark = rng_.pick(kHouseRemarks);
        if (rng_.chance(0.7)) {
          const double lat = hh.group >= 0 ? groups_[static_cast<std::size_t>(hh.group)].lat : 28.25;
          const double lng = hh.group >= 0 ? groups_[static_cast<std::size_t>(hh.group)].lng : 112.55;
          house.has_position = true;
          house.lat = std::round((lat + (rng_.real() - 0.5) * 0.01) * 1e7) / 1e7;
          house.lng = std::round((lng + (rng_.real() - 0.5) * 0.01) * 1e7) / 1e7;
        }
        hh.house = static_cast<int>(houses_.size());
        houses_.push_back(std::move(house));
      }
      // Only the resettlement blocks set a unit, so it tells them from other houses, also when the
      // house is shared with the previous household.
      const bool in_block = houses_[static_cast<std::size_t>(hh.house)].unit.size() > 0;
      if (hh.group >= 0 && !in_block && !rng_.chance(0.05)) {
        double area = 0;
        for (std::size_t k = 0; k < hh.members.size(); ++k) area += 0.6 + rng_.real() * 0.8;
        hh.land_area = std::round(area * 100) / 100;
      }
      // A household is vacant or separated, never both, because the second draw happens only when
      // the first fails.
      if (rng_.chance(0.01)) {
        hh.vacant = true;
        hh.remark = "户籍在村，常年无人居住";
      } else if (rng_.chance(0.04)) {
        hh.separated = true;
        hh.actual_address = rng_.chance(0.5)
                                ? "长沙市" + std::string(rng_.chance(0.5) ? "岳麓区" : "雨花区") +
                                      rng_.pick(kStreets) + std::to_string(rng_.uniform(1, 99)) + "号"
                                : rng_.pick(kWorkPlaces) + "务工租住";
      }
    }
  }

  const RegistryOptions& opt_;
  Rng& rng_;
  const Calendar& cal_;
  WeightedPicker surnames_;
  WeightedPicker ethnicities_;
  std::unordered_set<std::string> used_id_cards_;
  std::vector<DeceasedCandidate> candidates_;
};

// ---- writing -----------------------------------------------------------------

class Database {
 public:
  // Opens an existing file only, as the create flag is not passed. A failed open usually still
  // yields a handle that holds the message and must be closed, so the text is copied first.
  explicit Database(const fs::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      const std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error("cannot open " + path.string() + ": " + msg);
    }
  }
  // Closing with a transaction open rolls it back, so an exception during the writing discards
  // that transaction.
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
  }
  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + sqlite3_errmsg(db_));
  }
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// One prepared INSERT, its values bound by position in the order of the call.
class Insert {
 public:
  // Throws if the SQL does not compile. The statement belongs to this object and must be finalized
  // before the Database closes, so an Insert has to be declared after its Database.
  Insert(Database& db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) db.fail(sql);
  }
  ~Insert() { sqlite3_finalize(stmt_); }
  Insert(const Insert&) = delete;
  Insert& operator=(const Insert&) = delete;

  Insert& text(const std::string& v) {
    // Parameters count from 1, hence the increment first. SQLITE_TRANSIENT makes SQLite copy the
    // bytes, so temporaries such as the result of date_text may be passed.
    sqlite3_bind_text(stmt_, ++pos_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Insert& text_or_null(const std::string& v) { return v.empty() ? null() : text(v); }
  Insert& integer(std::int64_t v) {
    sqlite3_bind_int64(stmt_, ++pos_, v);
    return *this;
  }
  // Row ids given out by SQLite start at 1, so 0 can stand for no reference.
  Insert& id_or_null(std::int64_t v) { return v ? integer(v) : null(); }
  Insert& real(double v) {
    sqlite3_bind_double(stmt_, ++pos_, v);
    return *this;
  }
  Insert& null() {
    sqlite3_bind_null(stmt_, ++pos_);
    return *this;
  }
  Insert& date(Day d) { return text(date_text(d)); }
  // Executes the row and makes the statement ready for the next one: position back to 0 and
  // bindings cleared, so a value that is not bound again would be NULL and not the previous row's.
  // Returns the new row id.
  std::int64_t run() {
    if (sqlite3_step(stmt_) != SQLITE_DONE) db_.fail("insert");
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    pos_ = 0;
    return sqlite3_last_insert_rowid(db_.handle());
  }

 private:
  Database& db_;
  sqlite3_stmt* stmt_ = nullptr;
  int pos_ = 0;
};

std::string placeholders(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += i ? ",?" : "?";
  return s;
}

void write_groups(Database& db, std::vector<Group>& groups, RegistryCounts& counts) {
  Insert ins(db, "INSERT INTO village_groups (name, code, leader_name, phone, remark, sort_order) VALUES (" +
                     placeholders(6) + ")");
  for (Group& g : groups) {
    g.id = ins.text(g.name).text(g.code).text(g.leader_name).text(g.phone).text(g.remark).integer(0).run();
    ++counts.groups;
  }
}

void write_houses(Database& db, std::vector<House>& houses, RegistryCounts& counts) {
  Insert ins(db, "INSERT INTO houses (building, unit, room_no, address, remark, lat, lng) VALUES (" +
                     placeholders(7) + ")");
  for (House& h : houses) {
    ins.text(h.building).text(h.unit).text(h.room_no).text(h.address).text(h.remark);
    if (h.has_position) {
      ins.real(h.lat).real(h.lng);
    } else {
      ins.null().null();
    }
    h.id = ins.run();
    ++counts.houses;
  }
}

// Needs the ids that write_groups and write_houses stored. The head's name is copied into the
// household row, and the household's own id must be known before its people are written.
void write_households(Database& db, Township& t, RegistryCounts& counts) {
  Insert hh_ins(
      db,
      "INSERT INTO households (house_id, household_no, head_name, land_area, remark, group_id, is_vacant, "
      "is_separated, actual_address) VALUES (" +
          placeholders(9) + ")");
  Insert r_ins(
      db,
      "INSERT INTO residents (household_id, name, id_card, phone, gender, birth_date, relation, ethnicity, "
      "education, identity_info, work_info, remark, life_status, death_date, death_cause, death_remark, "
      "last_household_id, deleted_at) VALUES (" +
          placeholders(18) + ")");
  for (Household& hh : t.households_) {
    hh_ins.integer(t.houses_[static_cast<std::size_t>(hh.house)].id)
        .text(hh.number)
        .text(hh.members[0].name)
        .real(hh.land_area)
        .text(hh.remark)
        .id_or_null(hh.group >= 0 ? t.groups_[static_cast<std::size_t>(hh.group)].id : 0)
        .integer(hh.vacant)
        .integer(hh.separated)
        .text(hh.actual_address);
    hh.id = hh_ins.run();
    ++counts.households;
    // Binds 18 values in column order. A deceased person has no household_id and is tied to the
    // household through last_household_id instead; for the living it is the other way round.
    auto write_person = [&](Person& p) {
      r_ins.id_or_null(p.deceased ? 0 : hh.id)
          .text(p.name)
          .text(p.id_card)
          .text(p.phone)
          .text(p.male ? "男" : "女")
          .date(p.birth)
          .text(p.relation)
          .text(p.ethnicity)
          .text(p.education)
          .text("")
          .text(p.work_info)
          .text("");
      // Both branches bind exactly five values, from life_status to last_household_id, so that
      // deleted_at below lands in its own column.
      if (p.deceased) {
        r_ins.text("去世").date(p.death).text(p.death_cause).text("").integer(hh.id);
      } else {
        if (p.null_life_status) {
          r_ins.null();
        } else {
          r_ins.text("在世");
        }
        r_ins.null().text("").text("").null();
      }
      r_ins.text_or_null(p.deleted_at);
      p.id = r_ins.run();
      ++counts.residents;
      counts.deceased += p.deceased;
      counts.recycled += !p.deleted_at.empty();
    };
    for (Person& p : hh.members) write_person(p);
    for (Person& p : hh.former) write_person(p);
  }
}

// The special archives, for living residents outside the recycle bin: rows copy
// the resident's name, number, phone and gender as the service does when they
// are created from a resident.
class Archives {
 public:
  Archives(Database& db, Township& t, Rng& rng, const Calendar& cal, RegistryCounts& counts)
      : db_(db), t_(t), rng_(rng), cal_(cal), counts_(counts) {}

  // Must follow write_households, whose resident and household ids the archive rows carry.
  void write() {
    Insert vet(
        db_,
        "INSERT INTO veterans (resident_id, name, id_card, phone, gender, service_status, enlist_date, "
        "discharge_date, military_type, rank_title, disability_level, merit_info, address, remark) VALUES (" +
            placeholders(14) + ")");
    Insert party(
        db_,
        "INSERT INTO party_members (resident_id, name, id_card, phone, gender, party_branch_id, "
        "party_branch, "
        "join_date, apply_date, activist_date, probation_date, confirmation_date, party_status, duty, "
        "introducer, address, remark) VALUES (" +
            placeholders(17) + ")");
    Insert dis(db_,
               "INSERT INTO disabled_persons (resident_id, name, id_card, phone, gender, disability_type, "
               "disability_level, certificate_no, nursing_amount, living_amount, address, remark) VALUES (" +
                   placeholders(12) + ")");
    Insert benefit(
        db_,
        "INSERT INTO resident_benefits (resident_id, household_id, id_card, name, benefit_type, "
        "benefit_label, category, amount, unit, start_date, end_date, year, source, source_ref, remark) "
        "VALUES (" +
            placeholders(15) + ")");
    Insert dibao(
        db_,
        "INSERT INTO dibao_households (household_id, head_name, id_card, phone, member_count, category, "
        "monthly_amount, start_date, address, remark) VALUES (" +
            placeholders(10) + ")");
    Insert tekun(db_,
                 "INSERT INTO tekun_households (household_id, head_name, id_card, phone, support_type, "
                 "monthly_amount, start_date, address, remark) VALUES (" +
                     placeholders(9) + ")");

    for (Household& hh : t_.households_) {
      const std::string& address = t_.houses_[static_cast<std::size_t>(hh.house)].address;
      // Comes before the members, because write_disabled grants the living subsidy only to
      // households with an allowance.
      const bool poor = household_archives(hh, address, dibao, tekun);
      for (Person& p : hh.members) {
        if (!p.deleted_at.empty()) continue;
        const int age = cal_.age(p.birth);
        if (age >= 18 && rng_.chance(age < 22 ? 0.004 : p.male ? 0.025 : 0.002))
          write_veteran(vet, p, age, address);
        // 22 is the lowest age that works: write_party_member draws a joining age from 21 up to
        // age - 1.
        if (age >= 22 && rng_.chance(p.male ? 0.045 : 0.015)) write_party_member(party, hh, p, age, address);
        if (rng_.chance(age >= 60 ? 0.045 : 0.012)) write_disabled(dis, benefit, hh, p, poor, address);
      }
    }
  }

 private:
  std::string base_date(Day d) { return date_text(std::min(d, cal_.today())); }

  void write_veteran(Insert& ins, const Person& p, int age, const std::string& address) {
    static const std::vector<std::string> kTypes = {"陆军", "陆军", "陆军", "海军", "空军", "武警", "火箭军"};
    static const std::vector<std::string> kRanks = {"列兵", "上等兵", "上等兵", "下士",
                                                    "中士", "上士",   "少尉",   "中尉"};
    static const std::vector<std::string> kMerits = {
        "", "", "", "", "优秀士兵", "三等功一次", "优秀士兵两次"};
    // Under 22 only serving soldiers: a discharge needs at least two years served.
    const bool active = age < 22 || (age <= 26 && rng_.chance(0.3));
    const Day enlist =
        std::min(cal_.today() - 60,
                 Calendar::add_years(p.birth, static_cast<int>(rng_.uniform(18, 20))) + rng_.uniform(0, 200));
    ins.integer(p.id).text(p.name).text(p.id_card).text(p.phone).text(p.male ? "男" : "女");
    ins.text(active ? "现役军人" : "退役军人").text(base_date(enlist));
    if (active) {
      ins.null();
    } else {
      ins.text(base_date(
          std::min(cal_.today() - 30, Calendar::add_years(enlist, static_cast<int>(rng_.uniform(2, 12))))));
    }
    ins.text(rng_.pick(kTypes))
        .text(rng_.pick(kRanks))
        .text(rng_.chance(0.04) ? (rng_.chance(0.5) ? "八级" : "十级") : "")
        .text(rng_.pick(kMerits))
        .text(address)
        .text("")
        .run();
    ++counts_.veterans;
  }

  void write_party_member(Insert& ins, const Household& hh, const Person& p, int age,
                          const std::string& address) {
    static const std::vector<std::string> kDuties = {"", "",         "",         "",         "",
                                                     "", "支部委员", "组织委员", "宣传委员", "纪检委员"};
    const double r = rng_.real();
    const std::string status = r < 0.85 ? "正式党员" : r < 0.9 ? "预备党员" : "入党积极分子";
    const bool full = status == "正式党员";
    const bool probationer = status == "预备党员";
    // Dates run backwards from the latest step: application, activist about a
    // year later, probation another year on, full membership a year after that.
    Day probation = 0;
    Day activist;
    if (full) {
      const Day joined =
          Calendar::add_years(p.birth, static_cast<int>(rng_.uniform(21, std::min(age - 1, 60))));
      // At least 366 days ago, so that the confirmation 365 days later is already past.
      probation = std::min(joined + rng_.uniform(0, 300), cal_.today() - 366 - rng_.uniform(0, 60));
      activist = probation - rng_.uniform(365, 500);
    } else if (probationer) {
      probation = cal_.today() - rng_.uniform(30, 330);
      activist = probation - rng_.uniform(365, 500);
    } else {
      activist = cal_.today() - rng_.uniform(30, 700);
    }
    const Day apply = activist - rng_.uniform(90, 360);
    // Written only for full members; for an activist probation is still 0 and the sum has no
    // meaning.
    const Day confirmation = probation + 365;
    // Ten groups share a branch: indexes 0 to 9 give 1 and index 25 gives 3, while ungrouped
    // households get 0, the first name in the table. From 9 on the name uses digits.
    const int branch = hh.group < 0 ? 0 : 1 + hh.group / 10;
    static const char* kBranchNumbers[] = {"机关", "第一", "第二", "第三", "第四",
                                           "第五", "第六", "第七", "第八"};
    const std::string branch_name = branch < 9 ? std::string(kBranchNumbers[branch]) + "党支部"
                                               : "第" + std::to_string(branch) + "党支部";
    ins.integer(p.id).text(p.name).text(p.id_card).text(p.phone).text(p.male ? "男" : "女");
    // The branches are made from these names afterwards (party_data.h).
    ins.null().text(branch_name);
    // The same date goes into join_date here and into probation_date below; activists get NULL in
    // both.
    if (full || probationer) {
      ins.date(probation);
    } else {
      ins.null();
    }
    ins.date(apply).date(activist);
    if (full || probationer) {
      ins.date(probation);
    } else {
      ins.null();
    }
    if (full) {
      ins.date(confirmation);
    } else {
      ins.null();
    }
    std::string introducer;
    if (!full || rng_.chance(0.3))
      introducer = t_.random_name(rng_.chance(0.8), 1960, rng_.chance(0.5) ? p.surname : "王") + "、" +
                   t_.random_name(true, 1970, rng_.chance(0.5) ? "李" : "张");
    ins.text(status).text(full ? rng_.pick(kDuties) : "").text(introducer).text(address).text("").run();
    ++counts_.party_members;
  }

  void write_disabled(Insert& ins, Insert& benefit, const Household& hh, const Person& p, bool poor,
                      const std::string& address) {
    struct Kind {
      const char* type;
      char code;
      int weight;
    };
    static const Kind kKinds[] = {{"视力残疾", '1', 12}, {"听力残疾", '2', 15}, {"言语残疾", '3', 3},
                                  {"肢体残疾", '4', 40}, {"智力残疾", '5', 12}, {"精神残疾", '6', 12},
                                  {"多重残疾", '7', 6}};
    // The weights add up to 100. Subtracting them in turn, r = 30 leaves 18, then 3, then 0, which
    // stops at the third kind.
    int r = static_cast<int>(rng_.uniform(1, 100));
    const Kind* kind = &kKinds[0];
    for (const Kind& k : kKinds) {
      kind = &k;
      if ((r -= k.weight) <= 0) break;
    }
    // Each chance applies to what the previous ones left over, which gives about 10, 20, 30 and 40
    // percent for grades 1 to 4.
    const int level = static_cast<int>(rng_.chance(0.1)    ? 1
                                       : rng_.chance(0.22) ? 2
                                       : rng_.chance(0.43) ? 3
                                                           : 4);
    static const char* kLevels[] = {"", "一级", "二级", "三级", "四级"};
    const bool severe = level <= 2;
    // Severe disability: the nursing subsidy for all, the living subsidy for
    // families on the minimum allowance.
    const double nursing = severe ? (level == 1 ? 80.0 : 60.0) : 0.0;
    const double living = severe && poor ? 70.0 : 0.0;
    // Second-generation certificate number: the identity number, the kind and the grade.
    const std::string certificate = p.id_card + kind->code + static_cast<char>('0' + level);
    const std::int64_t id = ins.integer(p.id)
                                .text(p.name)
                                .text(p.id_card)
                                .text(p.phone)
                                .text(p.male ? "男" : "女")
                                .text(kind->type)
                                .text(kLevels[level])
                                .text(certificate)
                                .real(nursing)
                                .real(living)
                                .text(address)
                                .text("")
                                .run();
    ++counts_.disabled_persons;
    if (!severe) return;
    // The service keeps both monthly subsidies of a severe disability open in
    // the benefit history.
    const Day start = cal_.today() - rng_.uniform(30, 6 * 365);
    const std::pair<const char*, const char*> kSubsidies[] = {{"disabled_nursing", "护理补贴"},
                                                              {"disabled_living", "生活补贴"}};
    // Both rows are written for grades 1 and 2, the living subsidy with an amount of 0 when the
    // household has no allowance. The null end date leaves them open.
    for (const auto& [type, label] : kSubsidies) {
      benefit.integer(p.id)
          .integer(hh.id)
          .text(p.id_card)
          .text(p.name)
          .text(type)
          .text(label)
          .text(kLevels[level])
          .real(std::string(type) == "disabled_nursing" ? nursing : living)
          .text("元/月")
          .date(start)
          .null()
          .null()
          .text("system")
          .text("disabled_persons:" + std::to_string(id))
          .text("")
          .run();
      ++counts_.benefits;
    }
  }

  // 低保 and 特困 rows for this household; true when it receives either.
  bool household_archives(const Household& hh, const std::string& address, Insert& dibao, Insert& tekun) {
    const Person& head = hh.members[0];
    // Counts members outside the recycle bin. The head is never put there, so living is at least 1
    // and the draw of covered people below has a valid range.
    int living = 0;
    for (const Person& p : hh.members) living += p.deleted_at.empty();
    const int head_age = cal_.age(head.birth);
    // Extreme poverty: elders living alone; the minimum allowance goes more often
    // to small and elderly households.
    if (living == 1 && head_age >= 60 && rng_.chance(0.06)) {
      const bool central = rng_.chance(0.15);
      tekun.integer(hh.id)
          .text(head.name)
          .text(head.id_card)
          .text(head.phone)
          .text(central ? "集中供养" : "分散供养")
          .real(central ? 820.0 : 650.0)
          .date(cal_.today() - rng_.uniform(60, 10 * 365))
          .text(address)
          .text(central ? "敬老院集中供养" : "")
          .run();
      ++counts_.tekun_households;
      // Ends here, so a household never receives both allowances.
      return true;
    }
    const double p = living <= 2 && head_age >= 60 ? 0.06 : 0.02;
    if (!rng_.chance(p)) return false;
    // One draw picks the category and the amount, so the limits 0.3 and 0.7 must stay the same in
    // both lines. Three covered people in the second category get 3 * 350 = 1050 a month.
    const double r = rng_.real();
    const char* category = r < 0.3 ? "一类" : r < 0.7 ? "二类" : "三类";
    const double per_person = r < 0.3 ? 420.0 : r < 0.7 ? 350.0 : 280.0;
    const int covered = static_cast<int>(rng_.uniform(1, living));
    dibao.integer(hh.id)
        .text(head.name)
        .text(head.id_card)
        .text(head.phone)
        .integer(covered)
        .text(category)
        .real(per_person * covered)
        .date(cal_.today() - rng_.uniform(60, 8 * 365))
        .text(address)
        .text("")
        .run();
    ++counts_.dibao_households;
    return true;
  }

  Database& db_;
  Township& t_;
  Rng& rng_;
  const Calendar& cal_;
  RegistryCounts& counts_;
};

// The tables and columns the modules' schema steps make, as the service's
// first start makes them.
void run_schema_steps(const fs::path& path) {
  // Collects the steps of each module that has some, then applies them over a connection that
  // db::migrate opens through the callback. A failed step ends the run with the first error.
  db::Migrations steps;
  for (const Module& m : service_modules())
    if (m.migrations) m.migrations(steps);
  const db::MigrationReport report = db::migrate([&] { return db::connect_sqlite(path); }, steps.steps());
  if (report.failed > 0) throw std::runtime_error("schema step failed: " + report.first_error);
}

}  // namespace

// Multiplies the first 17 digits by the weights and looks up the sum modulo 11. For seventeen ones
// the sum is 100, 100 % 11 is 1, and the character is 0. The input must consist of digits;
// anything after the 17th is ignored.
char id_card_check_char(const std::string& first17) {
  static constexpr int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  static constexpr char kChars[] = "10X98765432";
  int sum = 0;
  for (std::size_t i = 0; i < 17 && i < first17.size(); ++i) sum += (first17[i] - '0') * kWeights[i];
  return kChars[sum % 11];
}

// Builds the township in memory first and touches the database only afterwards, so options that
// Township rejects leave no file behind. Once init_sqlite_db has run, an exception leaves the
// file, and the check at the top refuses the path until it is removed.
RegistryCounts generate_registry(const fs::path& path, const RegistryOptions& options) {
  if (options.households < 1) throw std::invalid_argument("households must be at least 1");
  if (options.groups < 0) throw std::invalid_argument("groups must not be negative");
  std::error_code ec;
  if (fs::exists(path, ec) && fs::file_size(path, ec) > 0)
    throw std::invalid_argument("database file already exists: " + path.string());

  Rng rng(options.seed);
  // The option is read once here and handed on as text from cal, so the generators that take a day
  // share the same one even when the option is empty.
  const Calendar cal(parse_today(options.today));
  Township town(options, rng, cal);
  town.build();

  service::init_sqlite_db(path, options.admin_password);
  // Needs the file made by init_sqlite_db, since Database does not create one.
  Database db(path);
  // Skips waiting for the disk; a crash of the machine could damage the file, but it can be
  // generated again.
  db.exec("PRAGMA synchronous=OFF");
  db.exec("PRAGMA cache_size=-65536");
  db.exec("BEGIN");
  RegistryCounts counts;
  // Parents before children: groups and houses supply the ids for households, and households those
  // for the archives. The office records read households, houses and residents back from the
  // database, so they come later.
  write_groups(db, town.groups_, counts);
  write_houses(db, town.houses_, counts);
  write_households(db, town, counts);
  counts.family_links = write_family_links(db.handle());
  Archives(db, town, rng, cal, counts).write();
  write_office_data(db.handle(), options.seed, date_text(cal.today()));
  write_farm_data(db.handle(), options.seed);
  if (options.slips) add_registry_slips(db.handle(), options.seed, date_text(cal.today()), counts);
  // Must come before run_schema_steps, which works over its own connection and would find the
  // database locked by an open write transaction.
  db.exec("COMMIT");
  // The Party branches and the rosters live in tables of the schema steps.
  // They run after the bulk of the data, as at the service's first start:
  // the triggers they add would slow every insert down.
  run_schema_steps(path);
  db.exec("BEGIN");
  // The target is three percent of the residents, rounded down: 900 for 30000. Archives has
  // already counted the members it wrote, so only the added ones are summed here.
  counts.party_members +=
      write_party_data(db.handle(), options.seed, date_text(cal.today()), options.residents * 3 / 100)
          .members_added;
  db.exec("COMMIT");
  return counts;
}

}  // namespace tamsu::bench
