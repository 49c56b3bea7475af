// Comma- and tab-separated text as spreadsheets save it: the file's encoding
// (UTF-8, else the GBK of the office's Chinese Windows computers), the
// delimiter, and the rows with their quoted cells.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsu::text {

// The file as UTF-8: without a leading byte-order mark when it is UTF-8,
// else decoded from GBK as a whole; none when it is neither.
std::optional<std::string> decode_text_file(std::string_view bytes);

// ',' when the first line holds at least as many commas as tabs, else '\t'.
char pick_delimiter(std::string_view text);

// Calls `row` with each row's cells in order, until it answers false. A cell
// that opens with '"' is quoted: it may hold the delimiter and line breaks,
// and "" stands for one quote (text after its closing quote is kept, as
// spreadsheets read it). Lines end with "\n", "\r\n" or "\r"; an empty line
// is a row without cells.
void each_delimited_row(std::string_view text, char delimiter,
                        const std::function<bool(std::vector<std::string>&& cells)>& row);

}  // namespace tamsu::text
