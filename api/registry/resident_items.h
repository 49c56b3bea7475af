// The resident list's items written straight to JSON text. A page of a few
// hundred residents built as JSON documents (a record per row, a copy per
// item, then the dump) cost more than finding the page; this writes the same
// text from the rows' values in one pass.
#pragma once

#include <string>
#include <vector>

#include "api/db/connection.h"
#include "common/id_card.h"

namespace tamsu::registry {

class ResidentItemWriter {
 public:
  // `columns` are the names of the rows' values, as a cursor describes them.
  ResidentItemWriter(const std::vector<std::string>& columns, bool plain, const CivilDate& today);

  // Appends the text of present_resident(row, special_tags, plain) dumped, for
  // the row with these values, `today` standing for the day of the answer.
  void write(const std::vector<db::Value>& values, const std::string& special_tags, std::string& out) const;

 private:
  enum class Kind { Plain, Timestamp, Date, IdCard, Phone, LifeStatus, SpecialTags, Age, IdCardWarning };
  struct Field {
    std::string key;  // as JSON text, with the colon
    Kind kind;
    int column;  // -1 when the rows have no such column
  };

  std::vector<Field> fields_;  // in the order of their keys
  int id_card_ = -1;
  int phone_ = -1;
  int birth_date_ = -1;
  bool plain_;
  CivilDate today_;
};

// Appends `v` as JSON text, as dumping it would (invalid UTF-8 replaced).
void append_json(std::string& out, const db::Value& v);

}  // namespace tamsu::registry
