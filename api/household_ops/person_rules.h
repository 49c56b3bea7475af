// How the analyses read a resident row: names and identity numbers without
// their blanks, the birth date a row gives, ages on a given day and the age
// groups of the reports. The recycle bin's reports, the duplicate finder and
// the analytics screen all count by these rules, so that one person lands in
// the same group in each of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/id_card.h"

namespace tamsu::household_ops {

// Without any whitespace character (ASCII blanks, the no-break and the
// ideographic space and the other Unicode spaces).
std::string without_whitespace(std::string_view s);
// A name as the analyses compare names.
inline std::string normalized_name(std::string_view name) { return without_whitespace(name); }
// An identity number as the analyses compare numbers: without whitespace,
// letters upper-cased.
std::string normalized_id_card(std::string_view id_card);

// The birth date in an identity number: only for 18 characters (whitespace
// removed) whose first 17 are digits; nothing for an impossible date.
std::optional<CivilDate> birth_from_id_card(std::string_view id_card);
// A row's birth date: its stored `birth_date` (the first 10 characters of
// the text) when that is a real date, else the one in its identity number.
std::optional<CivilDate> birth_of(std::string_view birth_date, std::string_view id_card);
// Whole years from `birth` to `day`, never below 0.
int age_on(const CivilDate& birth, const CivilDate& day);

// The report age groups: "0-17", "18-35", "36-59", "60+".
const char* age_group(int age);

// Whether a stored life status counts as living (null, "" or "在世").
bool living_status(std::string_view life_status);

// "YYYYMMDD" of a date, as file names carry it.
std::string compact_date(const CivilDate& d);

}  // namespace tamsu::household_ops
