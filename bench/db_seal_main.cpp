// Times the database file's encryption on a copy of a given database:
// enabling (a consistent copy sealed at once), sealing at exit and
// unlocking, each with its 200,000 key-derivation rounds.
//
//   tamsu-bench-db-seal DB [REPEAT]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "api/security/db_crypto.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tamsu-bench-db-seal DB [REPEAT]\n");
    return 2;
  }
  const fs::path db = argv[1];
  const int repeat = argc > 2 ? std::atoi(argv[2]) : 3;
  const fs::path home = db.parent_path() / "seal-home";
  fs::create_directories(home);
  // Both variables are set before the first dbcrypto call, so that the paths it works out are
  // those of the given copy and of seal-home beside it.
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  setenv("TAMSU_SQLITE_PATH", db.c_str(), 1);
  using namespace tamsu::dbcrypto;
  auto ms = [](auto t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  std::printf("database file: %.1f MB\n", static_cast<double>(fs::file_size(db)) / 1e6);
  try {
    for (int i = 0; i < repeat; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      // Encryption is enabled once; later rounds start from the unlocked file the round before
      // left. The default three rounds print one enable line and three seal lines.
      if (i == 0) {
        enable_encryption("bench-db-pw");
        std::printf("enable: %.3f s\n", ms(t0));
      }
      t0 = std::chrono::steady_clock::now();
      seal_database();
      const double seal = ms(t0);
      // Proves the plain file is gone, so that the unlock timed below has to bring it back.
      if (fs::exists(db)) throw CryptoError("the working file was not sealed");
      // Comes after sealing, since seal_database() is given no password of its own, and before
      // unlocking, which is handed one.
      forget_held_password();
      t0 = std::chrono::steady_clock::now();
      unlock_database("bench-db-pw");
      std::printf("seal: %.3f s, unlock: %.3f s, sealed file %.1f MB\n", seal, ms(t0),
                  static_cast<double>(fs::file_size(enc_db_path())) / 1e6);
    }
    disable_encryption("bench-db-pw");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
