// A realistic township registry for benchmarks and tests: village groups,
// houses, households with heads and relatives, residents with valid identity
// numbers, deceased former members, a few residents in the recycle bin and the
// special archives. The data go straight into a new database file made from the
// service's own schema, so the service reads it as if its users had entered it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tamsu::bench {

struct RegistryOptions {
  int households = 30000;
  // Every resident row: living members, deceased former members and residents in
  // the recycle bin. Each household needs a living head, so at least
  // `households` of them must be living.
  int residents = 100000;
  int groups = 40;
  std::uint64_t seed = 20240601;
  std::string admin_password = "admin123";
  // "YYYY-MM-DD" that ages and dates are reckoned from; empty = the local date.
  std::string today;
  double ungrouped_share = 0.03;      // households without a village group
  double deceased_share = 0.02;       // residents recorded as deceased
  double recycle_bin_share = 0.0005;  // living residents moved to the recycle bin
  // People recorded twice and households in the recycle bin (registry_slips.h).
  bool slips = false;
};

struct RegistryCounts {
  int groups = 0;
  int houses = 0;
  int households = 0;
  int residents = 0;
  int deceased = 0;
  int recycled = 0;
  int veterans = 0;
  int party_members = 0;
  int disabled_persons = 0;
  int dibao_households = 0;
  int tekun_households = 0;
  int benefits = 0;
  int family_links = 0;
};

// Creates the database at `path` (which must not exist yet, or be empty) with
// tamsu::service::init_sqlite_db and fills it in one transaction. Deterministic for a
// given seed and `today`. Throws std::invalid_argument for impossible options and
// std::runtime_error for database failures.
RegistryCounts generate_registry(const std::filesystem::path& path, const RegistryOptions& options);

// The GB 11643 check character of the first 17 digits of an identity number
// (ISO 7064 MOD 11-2).
char id_card_check_char(const std::string& first17);

}  // namespace tamsu::bench
