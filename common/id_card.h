// Mainland resident identity numbers (18 characters, or the older 15 digits)
// and the age rules built on them. Only the standard library: the desktop
// client's forms link this file too, so that both sides read a number alike.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace tamsu {

// A calendar date without a time zone.
struct CivilDate {
  int year = 0;
  int month = 0;
  int day = 0;

  auto operator<=>(const CivilDate&) const = default;
  // "YYYY-MM-DD".
  std::string text() const;
  // A real calendar date from exactly "YYYY-MM-DD"; nothing otherwise.
  static std::optional<CivilDate> parse(std::string_view ymd);
};

bool is_leap_year(int year);
int days_in_month(int year, int month);
// Whether year-month-day names a day of the Gregorian calendar (years 1-9999).
bool is_real_date(int year, int month, int day);
// Today in the computer's local time.
CivilDate local_today();
// Whole years from `birth` to `today`, one less while this year's birthday is
// still ahead; negative when `birth` lies after `today`.
int whole_years(const CivilDate& birth, const CivilDate& today);

struct ParsedIdCard {
  CivilDate birth_date;
  std::string gender;  // "男" or "女"
  int age = 0;         // never below 0
};

// Trimmed, upper-cased, with every blank and ideographic space removed.
std::string normalize_id_card(std::string_view text);
// The birth date, gender and age a number carries, or nothing when it is not
// a well-formed number with a real birth date between 1900 and `today`.
// The check character is not needed for this (see id_card_check_mismatch).
std::optional<ParsedIdCard> parse_id_card(std::string_view text, const CivilDate& today);
std::optional<ParsedIdCard> parse_id_card(std::string_view text);
// The parsed gender, or "".
std::string gender_from_id_card(std::string_view text);
std::optional<CivilDate> birth_date_from_id_card(std::string_view text);
std::optional<int> age_from_id_card(std::string_view text);

// GB 11643 check character (ISO 7064 MOD 11-2) for the first 17 digits;
// nothing when they are not 17 digits.
std::optional<char> id_card_check_char(std::string_view first17);
// True for an 18-character number (17 digits and a digit or "X", after
// normalising) whose last character is not the one its digits call for.
// Other shapes are not judged here.
bool id_card_check_mismatch(std::string_view text);

// True for a number of the right shape (18 or 15 characters as above) whose
// birth digits name no real day between 1900 and `today`. Other shapes are
// not judged here.
bool id_card_date_invalid(std::string_view text, const CivilDate& today);

// The warnings answers carry next to a number with a wrong check character
// or birth date; such a number is still saved, since old cards with typing
// errors exist.
inline constexpr const char* kIdCardCheckWarning = "身份证校验位不符";
inline constexpr const char* kIdCardDateWarning = "身份证出生日期无效";
// The warnings that apply, joined by "；" (date first), else "".
std::string id_card_warning(std::string_view text, const CivilDate& today);
std::string id_card_warning(std::string_view text);

// The age of a registry row: from `birth_date` (text beginning "YYYY-MM-DD")
// when that is readable, otherwise from characters 7-14 of the trimmed
// `id_card` when they form a real date giving an age of 0 to 120.
std::optional<int> resident_age(std::string_view birth_date, std::string_view id_card,
                                const CivilDate& today);

}  // namespace tamsu
