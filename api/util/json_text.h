// JSON text written straight into a buffer, for answers and files too large
// to build as JSON values first.
#pragma once

#include <string>
#include <string_view>

namespace tamsu::json_text {

// `s` as a JSON string, non-ASCII characters as themselves; bytes that are
// not UTF-8 become U+FFFD.
void append_string(std::string& out, std::string_view s);

}  // namespace tamsu::json_text
