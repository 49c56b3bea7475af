// Typed reading of a JSON request body. Every field error is collected, and
// check() answers them together as one 422 with a list-valued `detail`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/core/http.h"

namespace tamsu::http {

class Fields {
 public:
  // The body must be a JSON object (else 422 at once).
  explicit Fields(const Request& req);
  explicit Fields(const json& object);

  // Whether the body names the field at all (also when it is null).
  bool has(const std::string& name) const;
  const json& raw(const std::string& name) const;

  // Text fields take text, and numbers as their text.
  std::string req_str(const std::string& name);
  std::optional<std::string> opt_str(const std::string& name);
  std::string str_or(const std::string& name, const std::string& fallback);

  std::optional<std::int64_t> opt_int(const std::string& name);
  std::int64_t int_or(const std::string& name, std::int64_t fallback);
  std::optional<double> opt_float(const std::string& name);
  std::optional<bool> opt_bool(const std::string& name);
  bool bool_or(const std::string& name, bool fallback);
  // An integer, or nothing for null, "" or blanks.
  std::optional<std::int64_t> opt_id(const std::string& name);

  // Adds a field error of the caller's own rule.
  void fail(const std::string& name, const std::string& msg, const std::string& type);
  // A text of at least `min` characters (when present).
  void min_length(const std::string& name, const std::optional<std::string>& value, std::size_t min);
  // One of the listed values (when present).
  void one_of(const std::string& name, const std::optional<std::string>& value,
              const std::vector<std::string>& allowed);

  // Throws the collected errors, if any.
  void check() const;

 private:
  json body_;
  std::vector<FieldError> errors_;
};

}  // namespace tamsu::http
