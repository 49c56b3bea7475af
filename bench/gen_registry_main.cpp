// tamsu-gen-registry: writes a realistic township registry into a new
// embedded database file, for benchmarks and for trying the client on a
// full-size village.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "bench/registry_data.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: tamsu-gen-registry <db-path> [--households N] [--residents N] [--groups N]\n"
               "                          [--seed N] [--today YYYY-MM-DD] [--admin-password PW]\n"
               "                          [--no-slips]\n"
               "  defaults: 30000 households, 100000 residents, 40 groups; the admin password is\n"
               "  TAMSU_INITIAL_ADMIN_PASSWORD or admin123. The file must not exist yet.\n"
               "  --no-slips: no people recorded twice, no households in the recycle bin.\n");
}

// Accepts the text only if the whole of it is a number: for "12x" stoll stops after 2 of 3
// characters, so the result is false. Empty or overflowing text makes stoll throw, which also
// gives false. `out` may be changed even when the answer is false.
bool parse_int(const std::string& text, long long& out) {
  try {
    std::size_t used = 0;
    out = std::stoll(text, &used);
    return used == text.size();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  tamsu::bench::RegistryOptions options;
  options.slips = true;
  // Read before the arguments, so --admin-password overrides it; an empty variable counts as
  // unset.
  if (const char* pw = std::getenv("TAMSU_INITIAL_ADMIN_PASSWORD"); pw && *pw) options.admin_password = pw;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      usage();
      return 0;
    }
    if (a == "--no-slips") {
      options.slips = false;
      continue;
    }
    // Anything without a leading "--" is taken as the database path, and a second one is an error.
    if (a.rfind("--", 0) != 0) {
      if (!path.empty()) {
        usage();
        return 2;
      }
      path = a;
      continue;
    }
    // The flags without a value were handled above, so whatever is left needs one more argument.
    if (i + 1 >= argc) {
      usage();
      return 2;
    }
    const std::string v = argv[++i];
    long long n = 0;
    if (a == "--admin-password") {
      options.admin_password = v;
    } else if (a == "--today") {
      // Stored as typed; this must come before the number check, which would reject a date.
      options.today = v;
    } else if (!parse_int(v, n) || n < 0 || n > 100000000) {
      // The upper bound keeps the casts to int below from overflowing. An unknown option with a
      // non-numeric value also ends here, while one with a valid number reaches the usage text.
      std::fprintf(stderr, "%s needs a whole number: %s\n", a.c_str(), v.c_str());
      return 2;
    } else if (a == "--households") {
      options.households = static_cast<int>(n);
    } else if (a == "--residents") {
      options.residents = static_cast<int>(n);
    } else if (a == "--groups") {
      options.groups = static_cast<int>(n);
    } else if (a == "--seed") {
      options.seed = static_cast<std::uint64_t>(n);
    } else {
      usage();
      return 2;
    }
  }
  if (path.empty()) {
    usage();
    return 2;
  }

  // Exit code 1 means that generating failed, 2 that the arguments were wrong. The file size is
  // read inside the try too, because file_size throws if it cannot read the file.
  try {
    const auto start = std::chrono::steady_clock::now();
    const tamsu::bench::RegistryCounts c = tamsu::bench::generate_registry(path, options);
    // Taken right after generation, so the printed seconds leave out argument parsing and the size
    // lookup.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "%s: %d groups, %d houses, %d households, %d residents (%d deceased, %d in the recycle bin), "
        "%d veterans, %d party members, %d disabled persons, %d dibao and %d tekun households, "
        "%d benefit rows, %d family links in %.2f s, %.1f MB\n",
        path.c_str(), c.groups, c.houses, c.households, c.residents, c.deceased, c.recycled, c.veterans,
        c.party_members, c.disabled_persons, c.dibao_households, c.tekun_households, c.benefits,
        c.family_links, seconds, static_cast<double>(std::filesystem::file_size(path)) / 1e6);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tamsu-gen-registry: %s\n", e.what());
    return 1;
  }
  return 0;
}
