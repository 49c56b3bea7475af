// Builds an XLSX workbook and hands back its bytes. A thin layer over
// libxlsxwriter: text is always written as text (an identity number must
// never turn into a rounded number), sheet names are made valid, and the
// library's working files live in a private folder that is removed whatever
// happens.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tamsu::xlsx {

// A workbook that could not be built (a position outside the sheet, a full
// disk). Routes let it become a 500.
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The few looks exports use; every cell without one is plain.
struct Style {
  bool bold = false;
  bool center = false;  // horizontally and vertically
  bool wrap = false;
  bool operator==(const Style&) const = default;
};

// How a date cell is written. Text keeps "YYYY-MM-DD" exactly as the
// registry stores it; Date writes a spreadsheet date shown as yyyy-mm-dd.
enum class DateMode { Text, Date };

class SheetWriter;

// How a workbook keeps its cells until finish(). AnyOrder keeps them all in
// memory, so cells may be written in any order. InOrder writes each row to
// the working folder once a later row begins, so memory stays flat however
// many rows there are; rows must then come top to bottom (a cell above the
// current row throws WriteError), and text goes in as inline strings.
enum class Rows { AnyOrder, InOrder };

class Writer {
 public:
  // Creates the private working folder and an empty workbook.
  explicit Writer(Rows rows = Rows::AnyOrder);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Adds a sheet named as close to `name` as a sheet name may be: at most 31
  // characters, none of : \ / ? * [ ], not starting or ending with an
  // apostrophe, unique regardless of letter case. The reference stays valid
  // for the life of the writer.
  SheetWriter& add_sheet(std::string_view name);
  // Writes the workbook and returns its bytes. Once only; a workbook without
  // sheets gets one empty sheet, as a spreadsheet must have one.
  std::string finish();

 private:
  friend class SheetWriter;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One sheet of a Writer. Rows and columns count from 0 (row 0, column 0 is A1).
class SheetWriter {
 public:
  const std::string& name() const { return name_; }

  // Invalid UTF-8 is replaced and text past Excel's 32,767 characters cut;
  // control characters and a literal "_xHHHH_" are escaped so that the text
  // reads back as given. Empty text leaves the cell blank.
  void text(std::uint32_t row, std::uint16_t column, std::string_view value, const Style& style = {});
  // Non-finite numbers have no spreadsheet form: they are written as text.
  void number(std::uint32_t row, std::uint16_t column, double value, const Style& style = {});
  void blank(std::uint32_t row, std::uint16_t column, const Style& style = {});
  // `ymd` is "YYYY-MM-DD" (anything after the date, such as a time, is kept
  // only in Text mode). In Date mode a value that is not a valid date is
  // written as text.
  void date(std::uint32_t row, std::uint16_t column, std::string_view ymd, DateMode mode = DateMode::Text,
            const Style& style = {});
  // A row of texts from `first_column` on.
  void row(std::uint32_t row, const std::vector<std::string>& values, const Style& style = {},
           std::uint16_t first_column = 0);
  // Merges the range and writes `value` into it. A range of one cell is
  // simply written, as spreadsheets merge no single cell.
  void merge(std::uint32_t first_row, std::uint16_t first_column, std::uint32_t last_row,
             std::uint16_t last_column, std::string_view value, const Style& style = {});
  // Width in characters of the default font, for columns first..last.
  void column_width(std::uint16_t first_column, std::uint16_t last_column, double width);

 private:
  friend class Writer;
  SheetWriter(Writer& owner, void* worksheet, std::string name)
      : owner_(owner), worksheet_(worksheet), name_(std::move(name)) {}
  // The workbook's state; throws once the workbook is finished.
  Writer::Impl& open_impl() const;
  // Throws when the row lies above one already written in InOrder mode.
  void check_order(std::uint32_t row);
  Writer& owner_;
  void* worksheet_;  // lxw_worksheet*, kept out of this header
  std::string name_;
  std::uint32_t last_row_ = 0;
};

// The sheet name that `add_sheet` would use, given the names already taken.
std::string valid_sheet_name(std::string_view wanted, const std::vector<std::string>& taken);

}  // namespace tamsu::xlsx
