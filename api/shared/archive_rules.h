// Rules of the special archives that more than one feature applies: the
// registry's archive forms and the comparison import read veteran states and
// disability grades alike; the archive and the Party rosters read Party
// states alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamsu {

// "现役"/"现役军人" → "现役军人"; anything else → "退役军人".
std::string normalize_veteran_status(std::string_view status);
// Grade one or two, in the many ways levels are written ("二级", "2级", "Ⅱ", …).
bool is_grade_12_disability(std::string_view level);

// The three Party states, in their order: 正式党员, 预备党员, 入党积极分子.
const std::vector<std::string>& party_statuses();
// The state of a stored or typed text: the aliases clerks type ("正式",
// "预备", "积极分子", "极积分子", "发展对象", "" for 正式党员); any other
// text → "正式党员".
std::string normalize_party_status(std::string_view status);
// The stored texts the alias table gives for a state, the state itself
// among them (and "" for 正式党员).
std::vector<std::string> party_status_aliases(std::string_view state);

}  // namespace tamsu
