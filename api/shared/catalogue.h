// What feature modules declare about their records for shared services to
// use: the labels of the fields the change history names, and the list kinds
// the spreadsheet export writes. Filled once while the service is assembled,
// read-only afterwards.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamsu {

struct ExportColumn {
  const char* field;
  const char* header;
};

// A list that can be exported to a workbook (and, for some, imported back
// from its template).
struct ExportKind {
  std::string name;       // /api/export/{name}
  std::string list_path;  // the list route whose answer is written
  // The query parameters the list reads, forwarded as the caller gave them.
  std::vector<std::string> filters;
  std::vector<ExportColumn> columns;
  // Columns the import template leaves out: the service computes them.
  std::vector<std::string> not_in_template;
};

class Catalogue {
 public:
  // Labels of fields ("id_card" → "身份证号"). Two modules may declare the
  // same field with the same label; different labels are a mistake
  // (std::logic_error).
  void add_field_labels(std::initializer_list<std::pair<const char*, const char*>> labels);
  // The label of a field; a field without one is shown by its own name.
  std::string field_label(const std::string& field) const;

  void add_export_kind(ExportKind kind);
  // Nothing for an unknown name.
  const ExportKind* export_kind(std::string_view name) const;
  const std::vector<ExportKind>& export_kinds() const { return exports_; }

 private:
  std::map<std::string, std::string, std::less<>> labels_;
  std::vector<ExportKind> exports_;
};

}  // namespace tamsu
