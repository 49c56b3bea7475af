// GBK (code page 936), what spreadsheets saved on the office's Chinese
// Windows computers write as "text": iconv where there is one, the code page
// functions on Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamsu::platform {

// GBK text as UTF-8; none when the bytes are no GBK text (an invalid or cut
// off sequence).
std::optional<std::string> gbk_to_utf8(std::string_view gbk);

}  // namespace tamsu::platform
