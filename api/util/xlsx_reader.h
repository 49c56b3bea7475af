// Reads cell values out of an XLSX workbook held in memory: the sheet list,
// then one sheet at a time. Uploaded workbooks come from anyone on the office
// LAN, so the reader refuses DTDs (no entity can ever be expanded or fetched),
// bounds what it inflates and keeps, and reports every problem as ReadError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tamsu::xlsx {

// The one failure of the reader: not a workbook, a damaged or hostile one,
// or one past the limits. Import routes answer it with 400.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What one workbook may cost. The defaults admit any sheet a village or a
// township exports and stop a hostile file long before memory runs out.
struct Limits {
  // Bytes inflated over the life of one reader, all parts together.
  std::uint64_t max_unpacked_bytes = 200ull << 20;
  // Bytes inflated from one part of the package.
  std::uint64_t max_part_bytes = 128ull << 20;
  // A part's inflated bytes against its compressed ones
  // (zipdir::inflates_beyond_ratio).
  std::uint64_t max_ratio = 200;
  // Entries in the ZIP directory.
  std::uint64_t max_entries = 10000;
  // Sheet size as Excel bounds it.
  std::uint32_t max_rows = 1048576;
  std::uint32_t max_columns = 16384;
  // Cells holding a value, in one sheet.
  std::uint64_t max_cells = 5000000;
  // Text kept in memory: shared strings plus the text of one sheet's cells.
  std::uint64_t max_text_bytes = 128ull << 20;
};

enum class CellType { Empty, Text, Number, Boolean, DateTime };

struct Cell {
  CellType type = CellType::Empty;
  // Text: the text (an error cell gives its code, e.g. "#N/A");
  // Number: the number exactly as the file writes it, e.g. "110101199003071234" or "3.5E-2";
  // Boolean: "TRUE" or "FALSE"; DateTime: "YYYY-MM-DD HH:MM:SS".
  std::string value;

  bool empty() const { return type == CellType::Empty; }
  // The value of a Number cell; nothing for other kinds.
  std::optional<double> number() const;
  // The value of a Boolean cell; nothing for other kinds.
  std::optional<bool> boolean() const;
  // The cell as import rows read it: "" when empty; a whole number by its
  // digits ("3.0" and "3" give "3", "1.2E+3" gives "1200"); any other number
  // as written; text, dates and booleans as in `value`.
  std::string text() const;
};

// One sheet's values. Rows and columns count from 0 (row 0 is sheet row 1,
// column 0 is column A); a missing row or cell reads as empty.
class Sheet {
 public:
  const std::string& name() const { return name_; }
  // Rows up to and including the last one that holds a value.
  std::size_t row_count() const;
  // Columns up to and including the rightmost one that holds a value.
  std::size_t column_count() const { return column_count_; }
  const Cell& at(std::size_t row, std::size_t column) const;
  // The row's cells from column A up to its last value (missing ones empty).
  std::vector<Cell> row(std::size_t row) const;
  // The rows from `from` on that hold a cell with text other than blanks,
  // in order (a sheet that is mostly empty costs only its values).
  std::vector<std::size_t> rows_with_values(std::size_t from = 0) const;

 private:
  friend class Reader;
  struct Entry {
    std::uint32_t row;
    std::uint32_t column;
    Cell cell;
  };
  std::string name_;
  std::vector<Entry> cells_;  // sorted by (row, column), one entry per position
  std::size_t column_count_ = 0;
};

struct SheetInfo {
  std::string name;
  std::string part;       // path of its part inside the package
  bool worksheet = true;  // false for chart sheets and other kinds, which hold no cells
  bool hidden = false;
};

// A workbook opened from bytes in memory. Not safe for concurrent use.
class Reader {
 public:
  // Opens the package and reads the workbook, its relationships, the styles
  // and the shared strings. Throws ReadError; a workbook without any sheet
  // is refused.
  explicit Reader(std::string bytes, Limits limits = {});
  ~Reader();
  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The sheets in workbook order.
  const std::vector<SheetInfo>& sheets() const;
  // The sheet shown when the workbook opens (the first one unless the file
  // says otherwise).
  std::size_t active_sheet() const;
  bool date1904() const;

  Sheet read_sheet(std::size_t index) const;
  // Throws ReadError when no sheet has that name.
  Sheet read_sheet(std::string_view name) const;
  Sheet read_active_sheet() const { return read_sheet(active_sheet()); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Helpers the reader is built from, exposed for tests.
// "A" → 0, "Z" → 25, "AA" → 26, "XFD" → 16383; nothing when not a column.
std::optional<std::uint32_t> column_index(std::string_view letters);
// A serial date of the 1900 (or 1904) date system as "YYYY-MM-DD HH:MM:SS";
// nothing when outside 1900–9999.
std::optional<std::string> serial_to_datetime(double serial, bool date1904);
// Whether a number format shows a date or a time: the built-in date formats
// by id, or a format code with date/time letters outside quotes and brackets.
bool is_date_format(int format_id, std::string_view format_code);

}  // namespace tamsu::xlsx
