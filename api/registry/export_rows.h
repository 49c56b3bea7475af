// Writes the items of one list answer as rows of a sheet, each field into
// its column as it is read, without building the answer as a whole: an
// export of every match reads hundreds of pages. A field whose value is an
// object or a list is written as its JSON text, a number as a number, any
// other value as text.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/util/xlsx_writer.h"

namespace tamsu::registry {

class ExportRows final : public nlohmann::json_sax<nlohmann::json> {
 public:
  using json = nlohmann::json;
  // The field → column table of the sheet; rows from `first_row` on.
  // `room`: how many more rows may be written; the answer's other items are
  // only counted.
  ExportRows(xlsx::SheetWriter& sheet, const std::unordered_map<std::string, std::uint16_t>& columns,
             std::uint32_t first_row, std::int64_t room)
      : sheet_(sheet), columns_(columns), row_(first_row), room_(room) {}

  // Reads a list answer ({"items": [...], "total": n, ...}); false when it
  // is none.
  bool read(const std::string& answer);

  std::int64_t items() const { return items_; }      // on the page
  std::int64_t written() const { return written_; }  // of them
  std::uint32_t next_row() const { return row_; }
  const json& total() const { return total_; }  // null when the answer has none

  bool null() override;
  bool boolean(bool v) override;
  bool number_integer(number_integer_t v) override;
  bool number_unsigned(number_unsigned_t v) override;
  bool number_float(number_float_t v, const string_t&) override;
  bool string(string_t& v) override;
  bool binary(binary_t&) override;
  bool start_object(std::size_t) override;
  bool start_array(std::size_t) override;
  bool end_object() override;
  bool end_array() override;
  bool key(string_t& k) override;
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override;

 private:
  enum class Level { Top, Items, Item, Other };
  enum class Place { Start, TopField, InItems, Field, Other };
  struct Open {
    Level level;
    std::string key;  // the current key, in an object
  };
  struct Gathered {
    json value;
    std::string key;
  };

  Place place() const;
  bool write_number(double v);
  bool scalar(json v);
  bool start(bool object);
  bool end();
  bool add_gathered(json v);

  xlsx::SheetWriter& sheet_;
  const std::unordered_map<std::string, std::uint16_t>& columns_;
  std::uint32_t row_;
  const std::int64_t room_;
  std::vector<Open> levels_;
  std::vector<Gathered> nested_;         // an object or list field being gathered
  std::optional<std::uint16_t> column_;  // the current field's column
  bool row_open_ = false;                // the current item is written
  bool saw_items_ = false;
  std::int64_t items_ = 0;
  std::int64_t written_ = 0;
  json total_;
};

// A value as the export writes it: a number as a number, anything else as text.
void write_export_value(xlsx::SheetWriter& sheet, std::uint32_t row, std::uint16_t col,
                        const nlohmann::json& v);

}  // namespace tamsu::registry
