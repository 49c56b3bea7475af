/*
 * Turns a streamed JSON list answer into sheet rows, one parser event at a time. key() looks up
 * the column of an item's field, and the value event that follows writes the cell. levels_ tracks
 * where the parser stands. nested_ holds an object or list field until it closes, and while it is
 * non-empty, keys, values and brackets go to it first. read() resets nothing, so the row, the
 * counts and saw_items_ carry over between calls.
 */
#include "api/registry/export_rows.h"

#include <utility>

#include "api/util/text.h"

namespace tamsu::registry {

using json = nlohmann::json;

void write_export_value(xlsx::SheetWriter& sheet, std::uint32_t row, std::uint16_t col, const json& v) {
  if (v.is_number()) {
    sheet.number(row, col, v.get<double>());
  } else {
    sheet.text(row, col, text::as_text(v));
  }
}

// Valid JSON without a top-level "items" list, such as {"total": 3}, also gives false. Cells
// written before a parse stops are not taken back.
bool ExportRows::read(const std::string& answer) { return json::sax_parse(answer, this) && saw_items_; }

// Where a value read now goes.
ExportRows::Place ExportRows::place() const {
  if (levels_.empty()) return Place::Start;
  switch (levels_.back().level) {
    case Level::Top:
      return Place::TopField;
    case Level::Items:
      return Place::InItems;
    case Level::Item:
      return Place::Field;
    case Level::Other:
      break;
  }
  return Place::Other;
}

bool ExportRows::null() { return scalar(json()); }
bool ExportRows::boolean(bool v) { return scalar(json(v)); }

// Numbers and texts of a written field go straight into their cell.
bool ExportRows::number_integer(number_integer_t v) {
  if (!nested_.empty() || place() != Place::Field) return scalar(json(v));
  return write_number(static_cast<double>(v));
}
bool ExportRows::number_unsigned(number_unsigned_t v) {
  if (!nested_.empty() || place() != Place::Field) return scalar(json(v));
  return write_number(static_cast<double>(v));
}
bool ExportRows::number_float(number_float_t v, const string_t&) {
  if (!nested_.empty() || place() != Place::Field) return scalar(json(v));
  return write_number(v);
}
bool ExportRows::string(string_t& v) {
  if (!nested_.empty() || place() != Place::Field) return scalar(json(std::move(v)));
  if (row_open_ && column_) sheet_.text(row_, *column_, v);
  return true;
}
bool ExportRows::binary(binary_t&) { return false; }
bool ExportRows::start_object(std::size_t) { return start(true); }
bool ExportRows::start_array(std::size_t) { return start(false); }
bool ExportRows::end_object() { return end(); }
bool ExportRows::end_array() { return end(); }

bool ExportRows::key(string_t& k) {
  if (!nested_.empty()) {
    nested_.back().key = std::move(k);
    return true;
  }
  levels_.back().key = std::move(k);
  if (place() == Place::Field) {
    // A field without a column clears column_; otherwise its value would land in the previous
    // field's cell.
    auto it = columns_.find(levels_.back().key);
    column_ = it == columns_.end() ? std::nullopt : std::optional<std::uint16_t>(it->second);
  }
  return true;
}

bool ExportRows::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
  return false;
}

bool ExportRows::write_number(double v) {
  if (row_open_ && column_) sheet_.number(row_, *column_, v);
  return true;
}

bool ExportRows::scalar(json v) {
  if (!nested_.empty()) return add_gathered(std::move(v));
  const Place p = place();
  if (p == Place::TopField && levels_.back().key == "total") total_ = std::move(v);
  if (p == Place::Field && row_open_ && column_) write_export_value(sheet_, row_, *column_, v);
  return true;
}

bool ExportRows::start(bool object) {
  if (!nested_.empty()) {
    nested_.push_back({object ? json::object() : json::array(), {}});
    return true;
  }
  Level level = Level::Other;
  switch (place()) {
    case Place::Start:
      level = object ? Level::Top : Level::Other;
      break;
    case Place::TopField:
      if (!object && levels_.back().key == "items") {
        level = Level::Items;
        saw_items_ = true;
      }
      break;
    case Place::InItems:
      if (object) {
        level = Level::Item;
        ++items_;
        // Decided once per item: with room_ 2, the third item finds written_ at 2 and stays
        // closed, so items_ ends at 3 and written_ at 2.
        row_open_ = written_ < room_;
        column_.reset();
      }
      break;
    case Place::Field:
      // Only a field that will be written is gathered. Others go onto levels_ as Other, where
      // their contents are dropped but their closing bracket still finds an entry to pop.
      if (row_open_ && column_) {
        nested_.push_back({object ? json::object() : json::array(), {}});
        return true;
      }
      break;
    case Place::Other:
      break;
  }
  levels_.push_back({level, {}});
  return true;
}

bool ExportRows::end() {
  if (!nested_.empty()) {
    json done = std::move(nested_.back().value);
    nested_.pop_back();
    if (!nested_.empty()) return add_gathered(std::move(done));
    // column_ is still the one set before gathering began, because keys inside the value go to
    // nested_. For {"a": [1, 2]} the list closes first and joins its parent under "a"; then the
    // object is written whole.
    write_export_value(sheet_, row_, *column_, done);
    return true;
  }
  // Only a written item moves row_ on, so skipped items leave no blank rows.
  if (levels_.back().level == Level::Item && row_open_) {
    ++row_;
    ++written_;
    row_open_ = false;
  }
  levels_.pop_back();
  return true;
}

bool ExportRows::add_gathered(json v) {
  json& parent = nested_.back().value;
  if (parent.is_object())
    parent[nested_.back().key] = std::move(v);
  else
    parent.push_back(std::move(v));
  return true;
}

}  // namespace tamsu::registry
