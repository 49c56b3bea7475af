#include "api/shared/catalogue.h"

#include <stdexcept>

namespace tamsu {

void Catalogue::add_field_labels(std::initializer_list<std::pair<const char*, const char*>> labels) {
  for (const auto& [field, label] : labels) {
    auto [it, inserted] = labels_.emplace(field, label);
    if (!inserted && it->second != label)
      throw std::logic_error(std::string("field ") + field + " has two labels");
  }
}

std::string Catalogue::field_label(const std::string& field) const {
  auto it = labels_.find(field);
  return it == labels_.end() ? field : it->second;
}

void Catalogue::add_export_kind(ExportKind kind) {
  if (export_kind(kind.name)) throw std::logic_error("export kind " + kind.name + " declared twice");
  exports_.push_back(std::move(kind));
}

const ExportKind* Catalogue::export_kind(std::string_view name) const {
  for (const auto& k : exports_)
    if (k.name == name) return &k;
  return nullptr;
}

}  // namespace tamsu
