// What the comparison import knows of each kind of data it replaces: the
// table, the key of a row, the benefit type it feeds, the columns it writes
// with their bounds, the template's columns and example row, and the fields
// a comparison looks at. The special archives' columns, bounds and template
// headers are their field table's (api/shared/archive_fields.h); the other
// kinds declare their own here.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace tamsu::household_ops {

// How an inserted column's value is bounded.
enum class ColType {
  Text,    // at most `max_chars` characters
  Date,    // a date or null
  Amount,  // decimal(12,2)
  Area,    // decimal(16,6)
  Whole,   // a 32-bit integer
  Id,      // a record id (unsigned 32-bit) or null
  Flag,    // 0 or 1
};

struct InsertColumn {
  const char* field;
  ColType type;
  std::size_t max_chars = 0;
};

struct ImportKind {
  const char* kind;
  const char* table;
  std::vector<const char*> keys;  // the key columns
  const char* benefit;            // the benefit type it feeds; nullptr for none
  const char* label;
  std::vector<InsertColumn> inserted;
  // The template's columns (field, header), in order.
  std::vector<std::pair<const char*, const char*>> headers;
  std::vector<const char*> compare;  // the compared fields
  std::vector<const char*> example;  // the template's third row; empty for none
  bool scope_year = false;           // touches only the years named in the file
};

// Every kind, in the order the kind list answers them.
const std::vector<ImportKind>& import_kinds();
// Nothing for an unknown kind.
const ImportKind* find_import_kind(std::string_view kind);
// Headers every kind reads besides its own (alias, field); never over a
// header of the kind's own template.
const std::vector<std::pair<const char*, const char*>>& header_aliases();
// The template header of `field`, or the field itself.
const char* header_of(const ImportKind& kind, const char* field);

}  // namespace tamsu::household_ops
