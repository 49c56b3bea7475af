#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/core/fields.h"
#include "api/shared/archive_rules.h"
#include "api/shared/module.h"

namespace tamsu::registry {

// The later archive columns and the `party_branches` table they refer to.
void archive_migrations(db::Migrations& m);
void archive_catalogue(Catalogue& c);
void archive_routes(Routes& r);

// A special-archive row as answers show it: `id_card` and `phone` masked
// unless `plain`, dates as "YYYY-MM-DD", timestamps as text, every "…amount"
// column as a number.
nlohmann::json serialize_archive_row(const db::Row& row, bool plain);

using tamsu::is_grade_12_disability;
using tamsu::normalize_party_status;
using tamsu::normalize_veteran_status;

// The special-archive part of the resident form: whether each archive is
// ticked and the archive columns the form sets.
struct ResidentSpecials {
  bool is_veteran = false;
  nlohmann::json veteran = nlohmann::json::object();
  bool is_party_member = false;
  nlohmann::json party = nlohmann::json::object();
  bool is_disabled = false;
  nlohmann::json disabled = nlohmann::json::object();
};
// Reads the form's `is_veteran`/`veteran_…`, `is_party_member`/`party_…` and
// `is_disabled`/`disability_…` fields; type errors are collected in `f`.
ResidentSpecials read_resident_specials(http::Fields& f);

// What the archives copy from the resident.
struct ResidentBasics {
  std::string name;
  std::string id_card;
  std::string phone;
  std::string gender;
  std::optional<std::int64_t> household_id;
};
// Keeps the three per-resident archives and the disability subsidies in step
// with a saved resident form, in the caller's transaction. A ticked Party box
// without a branch refuses the whole save (400 "请选择所属党支部").
void sync_resident_specials(db::Connection& conn, std::int64_t resident_id, const ResidentBasics& basics,
                            const ResidentSpecials& specials);

// The special tags ("退役军人"/"现役军人", "党员", "残疾人" joined by "、") of
// each given resident that has any.
std::map<std::int64_t, std::string> resident_special_tags(db::Connection& conn,
                                                          const std::vector<std::int64_t>& resident_ids);
// {"veteran", "party_member", "disabled"}: each present only when the resident
// has such a row, serialised and masked as the archive lists show it.
nlohmann::json resident_specials(db::Connection& conn, std::int64_t resident_id, bool plain);

}  // namespace tamsu::registry
