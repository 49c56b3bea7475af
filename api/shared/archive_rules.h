// Rules of the special archives that more than one feature applies: the
// registry's archive forms and the comparison import read veteran states and
// disability grades alike.
#pragma once

#include <string>
#include <string_view>

namespace tamsu {

// "现役"/"现役军人" → "现役军人"; anything else → "退役军人".
std::string normalize_veteran_status(std::string_view status);
// Grade one or two, in the many ways levels are written ("二级", "2级", "Ⅱ", …).
bool is_grade_12_disability(std::string_view level);

}  // namespace tamsu
