// Certificate templates (文书模板): the five built-in ones and the village's
// own, made from a form or from a workbook whose first row names the fields.
// A template is a title, a number prefix, its fields and a body with
// "{{name}}" placeholders; documents are issued from it (documents.cpp).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "api/db/connection.h"
#include "api/db/migrations.h"
#include "api/shared/kit.h"

namespace tamsu::assistant {

struct DocField {
  std::string key;
  std::string label;
  std::string type;  // "text" or "textarea"
  bool required = true;
};

struct DocTemplate {
  std::string key;                 // "reside", or "c" + id
  std::optional<std::int64_t> id;  // user templates only
  std::string title;
  std::string prefix;
  std::string body;
  std::vector<DocField> fields;
  bool builtin = false;
};

// The built-in templates, in the order they are listed.
const std::vector<DocTemplate>& builtin_templates();
// The template of `key`: a built-in key, or "c" followed by the id of a user
// template; nothing for any other key.
std::optional<DocTemplate> find_template(db::Connection& c, const std::string& key);

// The field keys made from labels: runs of characters other than letters,
// digits and "_" become "_", "_" is taken off both ends, "f" + position for
// an empty key, "f_" before a leading digit, at most 40 characters, and
// "_2", "_3", … for a key already in `used` (which gets the new key).
std::string key_from_label(const std::string& label, std::size_t position, std::vector<std::string>& used);
// A number prefix as stored: ASCII letters and digits only, at most 8, "ZM"
// when nothing is left.
std::string clean_prefix(const std::string& prefix);

// The tables `village_doc_templates` (and the documents' own, documents.cpp).
void doc_template_migrations(db::Migrations& m);
void doc_template_routes(Routes& r);

}  // namespace tamsu::assistant
