/*
 * Turns the bytes of a saved table into rows in three independent steps: decoding to UTF-8,
 * choosing the delimiter, then parsing. The parser goes through the text once, byte by byte,
 * gathering one cell at a time and handing each finished row to the callback. It works on UTF-8
 * because there the quotes, delimiters and line breaks it looks for never occur inside a longer
 * character.
 */
#include "api/util/delimited_text.h"

#include <utility>

#include "api/util/text.h"
#include "platform/gbk.h"

namespace tamsu::text {

std::optional<std::string> decode_text_file(std::string_view bytes) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  std::string_view body = bytes;
  if (body.substr(0, kBom.size()) == kBom) body.remove_prefix(kBom.size());
  if (is_utf8(body)) return std::string(body);
  return platform::gbk_to_utf8(bytes);
}

char pick_delimiter(std::string_view text) {
  const std::size_t end = text.find_first_of("\r\n");
  const std::string_view first = text.substr(0, end);
  std::size_t commas = 0, tabs = 0;
  for (char c : first) {
    if (c == ',') ++commas;
    if (c == '\t') ++tabs;
  }
  // A first line with neither, as in a one-column file, gives a tie at 0 and so a comma.
  return commas >= tabs ? ',' : '\t';
}

void each_delimited_row(std::string_view text, char delimiter,
                        const std::function<bool(std::vector<std::string>&& cells)>& row) {
  std::vector<std::string> cells;
  std::string cell;
  bool at_cell_start = true;
  bool empty_line = true;
  bool quoted = false;
  auto end_row = [&] {
    // A blank line adds no cell, while a line holding only "" has cleared `empty_line` and gives
    // one empty cell.
    if (!empty_line) cells.push_back(std::move(cell));
    cell.clear();
    at_cell_start = true;
    empty_line = true;
    const bool go_on = row(std::move(cells));
    cells.clear();
    return go_on;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        cell += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == delimiter) {
      cells.push_back(std::move(cell));
      cell.clear();
      at_cell_start = true;
      empty_line = false;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (!end_row()) return;
    } else {
      if (c == '"' && at_cell_start)
        quoted = true;
      else
        cell += c;
      at_cell_start = false;
      empty_line = false;
    }
  }
  // Delivers a last line that has no line break; an unclosed quote also ends here, with the rest
  // of the text in its cell.
  if (!empty_line) end_row();
}

}  // namespace tamsu::text
