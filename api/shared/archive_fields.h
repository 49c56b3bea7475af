// The fields of the five special archives (veterans, Party members, 低保 and
// 特困 households, disabled persons), declared once: the archive routes read
// and store them, the comparison import bounds and writes them, and the
// exports and import templates head their columns with them. A new field is
// one line in its archive's entry in archive_fields.cpp (besides its
// migration step, as for any column).
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace tamsu {

enum class ArchiveFieldType {
  Text,    // at most `size` characters
  Date,    // "YYYY-MM-DD", or null
  Id,      // a record id, or null
  Count,   // a number of people (a 32-bit integer), 1 when left out
  Amount,  // money, decimal(12,2); 0 when left out
  Gender,  // "男", "女" or "未知", a text of `size` characters
  Status,  // the archive's status vocabulary, a text of `size` characters
};

struct ArchiveField {
  const char* name;
  ArchiveFieldType type;
  std::size_t size = 0;           // Text, Gender, Status: the column's size in characters
  const char* heading = nullptr;  // its column's heading on exports and templates; none: not on them
  // Where its column stands on the sheets when not in the stored order: right
  // after this field's.
  const char* sheet_after = nullptr;
};

enum class ArchiveAnchor { Resident, Household };

struct ArchiveTable {
  const char* table;  // also the route and the export kind
  ArchiveAnchor anchor;
  std::vector<ArchiveField> fields;  // the stored fields, in their order (the anchor first)
};

// In the order the archive routes are registered.
const std::vector<ArchiveTable>& archive_tables();
// std::logic_error for a table that is none of the five.
const ArchiveTable& archive_table(std::string_view table);
// Nothing for a name the archive does not store.
const ArchiveField* find_archive_field(const ArchiveTable& archive, std::string_view name);

const char* anchor_field(const ArchiveTable& archive);

using FieldHeading = std::pair<const char*, const char*>;  // field, heading
// The comparison template's columns: the fields with a heading, in the stored
// order but for those placed after another. A resident anchor is not among
// them: the import finds the resident by the identity number.
std::vector<FieldHeading> template_columns(const ArchiveTable& archive);
// The export's columns: "编号", the anchor, then the template's columns.
std::vector<FieldHeading> export_columns(const ArchiveTable& archive);

}  // namespace tamsu
