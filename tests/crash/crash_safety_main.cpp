// Kills the service (and the sealing and unlocking of the database file)
// with SIGKILL at random moments and checks what is left: the database
// opens and passes its integrity check, every write answered before the
// kill is there, no half-written backup is listed, a restore happened whole
// or not at all, and the sealed file opens to a sound database or the
// previous state is intact.
//
//   tamsu-crash-safety --server PATH [--runs N] [--residents N] [--ops backup,auto,restore,clear,seal,unlock]
//
// Prints one line per operation and exits non-zero when any check failed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/core/http.h"
#include "api/security/backup_format.h"
#include "api/security/db_crypto.h"
#include "api/util/files.h"
#include "bench/registry_data.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// The registry generator, the service's environment and the login in start_once share this
// password, so a change here reaches all three.
constexpr const char* kAdminPw = "crash-admin-pw";
constexpr const char* kBackupPw = "crash-backup-pw";
constexpr const char* kDbPw = "crash-db-pw";

std::string g_server;
// Seeded from the system, so the kill moments differ from one program run to the next.
std::mt19937_64 g_rng(std::random_device{}());

// The tally for one kind of operation. killed and finished split the runs by whether the operation
// completed before the kill; checked_writes is filled only by backup_run.
struct Outcome {
  int runs = 0, killed = 0, finished = 0, failures = 0;
  long checked_writes = 0;
  std::vector<std::string> notes;
  void fail(const std::string& why) {
    ++failures;
    // All failures count but only the first ten texts are kept: 14 failures print failures=14 with
    // ten notes below.
    if (notes.size() < 10) notes.push_back(why);
  }
};

int free_port() {
  // Binding port 0 lets the system choose an unused port. The Server is local, so the port is
  // given up on return and the service can bind it.
  tamsu::http::Router r;
  tamsu::http::Server s(r);
  return s.bind("127.0.0.1", 0);
}

// Returns -1 when the file does not open or the count cannot be read. Read-write access lets
// SQLite recover what a killed process left in its log; without the create flag, a missing file
// stays an error and does not turn into an empty database.
std::int64_t count_rows(const fs::path& db, const std::string& table, std::string* integrity = nullptr) {
  sqlite3* h = nullptr;
  std::int64_t n = -1;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (integrity) {
      *integrity = "?";
      // A sound database answers with the single row "ok". Otherwise the first problem found is
      // kept, and "?" remains if the check could not run at all.
      if (sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW)
        *integrity = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sqlite3_finalize(st);
      st = nullptr;
    }
    // A table name cannot be bound as a parameter, so it is joined into the text; callers pass
    // fixed names.
    const std::string sql = "SELECT COUNT(*) FROM " + table;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  // Needed after a failed open as well, since SQLite usually hands out a handle even then.
  sqlite3_close(h);
  return n;
}

// False for a missing row and also for a different building: if id 7 was answered for "w3", it
// must read back as "w3".
bool has_house(sqlite3* h, std::int64_t id, const std::string& building) {
  sqlite3_stmt* st = nullptr;
  bool ok = false;
  if (sqlite3_prepare_v2(h, "SELECT building FROM houses WHERE id=?", -1, &st, nullptr) == SQLITE_OK) {
    sqlite3_bind_int64(st, 1, id);
    if (sqlite3_step(st) == SQLITE_ROW)
      ok = building == reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  sqlite3_finalize(st);
  return ok;
}

// Prepares data between steps, on files that no service or child has open at that moment.
void exec_sql(const fs::path& db, const std::string& sql) {
  sqlite3* h = nullptr;
  sqlite3_open(db.c_str(), &h);
  sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(h);
}

// ---- a service in a process of its own -----------------------------------

struct Server {
  // -1 means there is no process to signal or wait for. Every path that reaps the child sets it
  // back, so a number the system has since given to another process is not signalled.
  pid_t pid = -1;
  int port = 0;
  std::string token;

  // Starts the service on a free port and signs in. A port taken by another
  // program between choosing and binding it makes the start try again.
  bool start(const fs::path& dir) {
    // start_once can fail with the process still running, for instance when the login is refused,
    // so each failed try ends with a kill before the next one.
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (start_once(dir)) return true;
      kill_now();
    }
    return false;
  }
  bool start_once(const fs::path& dir) {
    port = free_port();
    // The child sets the variables after the fork, so they point the service at this run's
    // directory without touching the environment of the test program.
    pid = fork();
    if (pid == 0) {
      setenv("TAMSU_DB_MODE", "sqlite", 1);
      setenv("TAMSU_SQLITE_PATH", (dir / "tamsu.db").c_str(), 1);
      setenv("TAMSU_BACKUP_DIR", (dir / "backups").c_str(), 1);
      setenv("TAMSU_UPLOAD_DIR", (dir / "uploads").c_str(), 1);
      setenv("TAMSU_INITIAL_ADMIN_PASSWORD", kAdminPw, 1);
      setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      const std::string p = std::to_string(port);
      execl(g_server.c_str(), g_server.c_str(), "--host", "127.0.0.1", "--port", p.c_str(), nullptr);
      // Reached only when execl failed. _exit skips the exit handlers and stdio buffers copied
      // from the parent.
      _exit(127);
    }
    bool up = false;
    // Up to 400 polls with 25 ms between them, so at least ten seconds of waiting before giving
    // up.
    for (int i = 0; i < 400 && !up; ++i) {
      up = tamsu::http::call("127.0.0.1", port, "GET", "/api/health", "", {}, 1.0).status == 200;
      if (!up) {
        // A child that has already ended, say because its port was taken, is noticed here, so the
        // caller can retry without sitting out all the polls.
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
          pid = -1;
          return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    }
    if (!up) return false;
    auto r = tamsu::http::call("127.0.0.1", port, "POST", "/api/login",
                               json{{"username", "admin"}, {"password", kAdminPw}}.dump(), {}, 10.0);
    if (r.status != 200) return false;
    token = json::parse(r.body)["token"];
    return true;
  }
  // Needs the token from a successful start. backup_run calls it from two threads at once, which
  // works because it only reads the members.
  tamsu::http::ClientResult post(const std::string& path, const json& body, double timeout = 60.0) const {
    return tamsu::http::call("127.0.0.1", port, "POST", path, body.dump(),
                             {{"Authorization", "Bearer " + token}}, timeout);
  }
  // SIGKILL cannot be caught, so the service finishes and cleans up nothing. The blocking waitpid
  // makes sure the process is gone before the caller reads its files.
  void kill_now() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  // The orderly counterpart of kill_now: SIGTERM can be handled, and the wait lets the shutdown
  // end first.
  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
};

// Every file the backup listing would show opens as a whole backup.
void check_backups(const fs::path& dir, const std::string& password, Outcome& out) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // A prefix test: rfind with position 0 can match only at the start. Other names are not judged
    // here.
    if (name.rfind("tamsu_backup_", 0) != 0) continue;
    try {
      // Only the exception matters; the payload itself is dropped.
      tamsu::security::read_backup_payload(it->path(), password);
    } catch (const std::exception& e) {
      out.fail("listed backup " + name + " does not open: " + e.what());
    }
  }
}

// Cuts to whole milliseconds: a limit of 230 gives delays from 0 to 229.
std::chrono::milliseconds random_delay(double max_ms) {
  std::uniform_real_distribution<double> d(0, max_ms);
  return std::chrono::milliseconds(static_cast<long>(d(g_rng)));
}

// Calls the operation and kills the service a random moment later (or, when
// measuring, waits for the answer and takes its time); true when it answered
// 200 before the kill.
bool call_then_kill(Server& s, const std::string& path, const json& body, double timeout, double kill_ms,
                    double* measured) {
  const auto t0 = Clock::now();
  std::atomic<bool> done{false};
  // The request needs its own thread so that this one can kill the service while the call is still
  // waiting.
  std::thread op([&] { done = s.post(path, body, timeout).status == 200; });
  if (measured) {
    op.join();
    *measured = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  } else {
    std::this_thread::sleep_for(random_delay(kill_ms));
  }
  s.kill_now();
  // The measuring branch has joined already, and a second join would throw. In the other branch
  // the join must come before done is read, so that an answer received just before the kill still
  // counts.
  if (op.joinable()) op.join();
  return done;
}

// ---- backup and automatic backup under concurrent writes -----------------

void backup_run(const fs::path& tmpl, const fs::path& dir, const std::string& route, double kill_ms,
                Outcome& out, double* measured) {
  fs::create_directories(dir / "backups");
  fs::copy_file(tmpl, dir / "tamsu.db");
  Server s;
  if (!s.start(dir)) {
    out.fail("service did not start");
    s.kill_now();
    return;
  }
  std::mutex m;
  std::vector<std::pair<std::int64_t, std::string>> answered;
  std::atomic<bool> stop{false};
  // Writes houses without pause while the backup runs, so the kill also falls among ordinary
  // writes.
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      std::string b = "w";
      b += std::to_string(i);
      auto r = s.post("/api/houses", {{"building", b}, {"address", "写入"}}, 5.0);
      // Only answered writes are recorded. One still under way at the kill may be present or
      // absent, and neither is a failure.
      if (r.status == 200) {
        std::lock_guard lock(m);
        answered.emplace_back(json::parse(r.body)["id"].get<std::int64_t>(), b);
      }
      // Status 0 is taken as no answer at all, as after the kill. Any other refusal just moves on
      // to the next house.
      if (r.status == 0) break;
    }
  });
  const bool done = call_then_kill(s, route, {{"password", kBackupPw}}, 120.0, kill_ms, measured);
  // The writer is stopped and joined before answered is read below, which is why that loop needs
  // no lock.
  stop = true;
  writer.join();
  ++out.runs;
  done ? ++out.finished : ++out.killed;

  // The database is examined before the service starts again, so these checks see what the kill
  // left and not what a later start repaired.
  std::string integrity;
  if (count_rows(dir / "tamsu.db", "residents", &integrity) < 0 || integrity != "ok")
    out.fail("database after kill: " + integrity);
  // Read-only is enough here, because count_rows has already opened the file read-write and given
  // SQLite the chance to recover it.
  sqlite3* h = nullptr;
  sqlite3_open_v2((dir / "tamsu.db").c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
  for (const auto& [id, b] : answered) {
    ++out.checked_writes;
    if (!has_house(h, id, b)) out.fail("answered write lost: house " + std::to_string(id));
  }
  sqlite3_close(h);
  check_backups(dir / "backups", kBackupPw, out);
  // The next start clears what a killed writer left and lists whole files.
  Server again;
  if (!again.start(dir)) out.fail("service did not start after the kill");
  again.stop();
  std::error_code ec;
  for (fs::directory_iterator it(dir / "backups", ec), end; !ec && it != end; it.increment(ec))
    if (tamsu::files::is_partial(it->path().filename().string()))
      out.fail("a temporary file stayed after the next start");
}

// ---- restore: whole or not at all --------------------------------------

void restore_run(const fs::path& tmpl, const fs::path& backup, std::int64_t backup_houses,
                 const fs::path& dir, double kill_ms, Outcome& out, double* measured) {
  fs::create_directories(dir / "backups");
  fs::copy_file(tmpl, dir / "tamsu.db");
  fs::copy_file(backup, dir / "backups" / backup.filename());
  // Fifty extra houses make the state before the restore differ from the backup. With 1000 houses
  // in the backup, the file holds 1050 before: 1000 means restored, 1050 untouched, and 1020 would
  // be a half-done restore.
  exec_sql(dir / "tamsu.db",
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<50) "
           "INSERT INTO houses (building) SELECT 'extra' || i FROM n");
  const std::int64_t before = count_rows(dir / "tamsu.db", "houses");
  Server s;
  if (!s.start(dir)) {
    out.fail("service did not start");
    s.kill_now();
    return;
  }
  // Chosen at random so that the kills fall on both ways through the operation.
  const bool backup_first = std::uniform_int_distribution<int>(0, 1)(g_rng) == 1;
  const bool done =
      call_then_kill(s, "/api/backups/" + backup.filename().string() + "/restore",
                     {{"confirm_text", "恢复备份"}, {"password", kBackupPw}, {"backup_first", backup_first}},
                     300.0, kill_ms, measured);
  ++out.runs;
  done ? ++out.finished : ++out.killed;
  std::string integrity;
  const std::int64_t after = count_rows(dir / "tamsu.db", "houses", &integrity);
  if (integrity != "ok") out.fail("database after kill: " + integrity);
  if (after != before && after != backup_houses)
    out.fail("restore left " + std::to_string(after) + " houses, neither " + std::to_string(before) +
             " nor " + std::to_string(backup_houses));
  // An answered restore must already be in the file; the old state is acceptable only without an
  // answer.
  if (done && after != backup_houses) out.fail("restore answered but not in the file");
  check_backups(dir / "backups", kBackupPw, out);
}

// ---- clearing: whole or not at all, no uploaded file lost -----------------

constexpr int kUploads = 12;

// Files below `dir` and below every "uploads_cleared_*" folder beside it.
int upload_files(const fs::path& dir, int* in_place) {
  // Uses the error_code forms, so a folder that does not exist counts as 0 files and does not
  // throw.
  auto files_in = [](const fs::path& d) {
    int n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec))
      n += it->is_regular_file();
    return n;
  };
  *in_place = files_in(dir / "uploads");
  int n = *in_place;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind("uploads_cleared_", 0) == 0) n += files_in(it->path());
  return n;
}

void clear_run(const fs::path& tmpl, const fs::path& dir, double kill_ms, Outcome& out, double* measured) {
  fs::create_directories(dir / "backups");
  fs::copy_file(tmpl, dir / "tamsu.db");
  // Spreads twelve files over three folders: file 7 becomes a1/f7.pdf, with its own name as
  // content.
  for (int i = 0; i < kUploads; ++i) {
    // (Built piece by piece: GCC 12 warns wrongly of a prefix literal plus to_string.)
    std::string folder = "a", file = "f";
    folder += std::to_string(i % 3);
    file += std::to_string(i);
    file += ".pdf";
    const fs::path p = dir / "uploads" / folder / file;
    fs::create_directories(p.parent_path());
    tamsu::files::write_durably(p, file);
  }
  const std::int64_t before = count_rows(dir / "tamsu.db", "residents");
  Server s;
  if (!s.start(dir)) {
    out.fail("service did not start");
    s.kill_now();
    return;
  }
  // The measured run takes the longer way, so that the kills spread over it.
  const bool backup_first = measured || std::uniform_int_distribution<int>(0, 1)(g_rng) == 1;
  const bool done = call_then_kill(
      s, "/api/security/clear-database",
      {{"confirm_text", "清空数据库"}, {"password", kBackupPw}, {"backup_first", backup_first}}, 120.0,
      kill_ms, measured);
  ++out.runs;
  done ? ++out.finished : ++out.killed;
  std::string integrity;
  const std::int64_t after = count_rows(dir / "tamsu.db", "residents", &integrity);
  if (integrity != "ok") out.fail("database after kill: " + integrity);
  // Residents stand for the whole database here: either all of them are left or none.
  if (after != before && after != 0)
    out.fail("clearing left " + std::to_string(after) + " of " + std::to_string(before) + " residents");
  if (done && after != 0) out.fail("clearing answered but not in the file");
  check_backups(dir / "backups", kBackupPw, out);
  // When a backup was asked for first, an emptied database is acceptable only if one complete
  // backup holds as many residents as there were before.
  if (after == 0 && backup_first) {
    bool whole = false;
    std::error_code ec;
    for (fs::directory_iterator it(dir / "backups", ec), end; !ec && it != end && !whole; it.increment(ec)) {
      // A temporary file is an unfinished backup and cannot count as the one that holds the data.
      if (tamsu::files::is_partial(it->path().filename().string())) continue;
      try {
        const auto payload = tamsu::security::read_backup_payload(it->path(), kBackupPw);
        whole = static_cast<std::int64_t>(payload["tables"]["residents"].size()) == before;
      } catch (const std::exception&) {
      }
    }
    if (!whole) out.fail("cleared after a backup, but no backup holds the residents");
  }
  int in_place = 0;
  const int files = upload_files(dir, &in_place);
  // Files moved to a cleared folder still count, so moving is fine and losing one is not.
  if (files != kUploads) out.fail("uploads: " + std::to_string(files) + " of " + std::to_string(kUploads));
  // Checked before the next start, so the service has had no chance to put files back.
  if (after == before && in_place != kUploads) out.fail("uploads moved though nothing was cleared");
  Server again;
  if (!again.start(dir)) out.fail("service did not start after the kill");
  again.stop();
}

// ---- sealing and unlocking, in a child that this program becomes ---------

void child_env(const fs::path& dir) {
  // Keeps what the child stores under the data home inside this run's directory, so runs do not
  // affect each other. The seal, unlock and enable children must all see the same two paths.
  setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
  setenv("TAMSU_SQLITE_PATH", (dir / "work" / "tamsu.db").c_str(), 1);
}

int child_main(const std::string& op, const fs::path& dir) {
  child_env(dir);
  try {
    if (op == "seal") {
      // Unlocking comes before "ready", so the parent's kill timer starts with the sealing and not
      // with this preparation.
      tamsu::dbcrypto::unlock_database(kDbPw);
      std::fputs("ready\n", stdout);
      // Standard output is a pipe here and therefore fully buffered; without the flush the parent
      // would hear nothing until the child exits.
      std::fflush(stdout);
      tamsu::dbcrypto::seal_database();
    } else if (op == "unlock") {
      // Said before the work begins, so the kill can hit any point of the unlocking.
      std::fputs("ready\n", stdout);
      std::fflush(stdout);
      tamsu::dbcrypto::unlock_database(kDbPw);
    } else if (op == "enable") {
      tamsu::dbcrypto::enable_encryption(kDbPw);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

// Runs this program as a child for `op`; returns its pid after it said
// "ready" (or at once for ops that do not).
pid_t spawn_child(const std::string& op, const fs::path& dir, bool wait_ready) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    // Runs the same program again. These are exactly four arguments, which is what main tests for
    // to enter child mode.
    execl("/proc/self/exe", "tamsu-crash-safety", "--child", op.c_str(), dir.c_str(), nullptr);
    _exit(127);
  }
  // The parent must drop its copy of the write end. Otherwise a child that died before "ready"
  // would not show as end of file, and the poll would run its full 60 seconds.
  close(fds[1]);
  if (wait_ready) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 60000) > 0) {
      char buf[8];
      (void)!read(fds[0], buf, sizeof buf);
    }
  }
  close(fds[0]);
  return pid;
}

// True only for a normal exit with code 0; an exception in child_main gives 1, and death by a
// signal counts as failure too.
bool run_child_to_end(const std::string& op, const fs::path& dir) {
  pid_t pid = spawn_child(op, dir, false);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The residents of the database the files of `dir` hold: the working copy
// when it is sound, else the sealed one; -1 when neither opens.
std::int64_t residents_in(const fs::path& dir, Outcome& out, bool* enc_ok) {
  const fs::path plain = dir / "work" / "tamsu.db", enc = dir / "work" / "tamsu.db.enc";
  *enc_ok = false;
  std::int64_t from_enc = -1;
  if (fs::exists(enc)) {
    try {
      // Decrypts with the real password into a separate file outside "work", so the check neither
      // changes the sealed file nor leaves a copy where the next child would look.
      const std::string data = tamsu::dbcrypto::decrypt_bytes(tamsu::files::read_all(enc), kDbPw);
      const fs::path check = dir / "enc-check.db";
      tamsu::files::write_durably(check, data);
      std::string integrity;
      from_enc = count_rows(check, "residents", &integrity);
      *enc_ok = integrity == "ok";
      fs::remove(check);
    } catch (const std::exception& e) {
      out.fail(std::string("sealed file does not open: ") + e.what());
    }
  }
  if (fs::exists(plain)) {
    std::string integrity;
    const std::int64_t n = count_rows(plain, "residents", &integrity);
    // A sound working copy wins because it can be newer: after a kill early in sealing it may hold
    // 3025 residents while the sealed file still has 3000.
    if (integrity == "ok") return n;
    out.fail("working copy damaged: " + integrity);
  }
  return *enc_ok ? from_enc : -1;
}

void seal_or_unlock_run(const std::string& op, const fs::path& tmpl, const fs::path& dir, double kill_ms,
                        Outcome& out, double* measured) {
  fs::create_directories(dir / "work");
  fs::create_directories(dir / "home");
  fs::copy_file(tmpl, dir / "work" / "tamsu.db");
  // Starts encryption on the copied database, so that a sealed file exists before the rows below
  // are added.
  if (!run_child_to_end("enable", dir)) {
    out.fail("could not enable encryption");
    return;
  }
  // Newer rows than the sealed file, as a working day leaves them.
  exec_sql(
      dir / "work" / "tamsu.db",
      "INSERT INTO residents (name, household_id) SELECT name || '新', household_id FROM residents LIMIT 25");
  // Counted after the insert, so 3000 residents give 3025. A result of 3000 would mean that the
  // older sealed state had replaced the newer rows.
  const std::int64_t expected = count_rows(dir / "work" / "tamsu.db", "residents");
  if (op == "unlock") {
    // Start from a sealed database: seal it to the end first.
    pid_t p = spawn_child("seal", dir, true);
    waitpid(p, nullptr, 0);
    if (fs::exists(dir / "work" / "tamsu.db")) out.fail("sealing left the working file");
  }
  // Taken before the child is spawned, so the measured time includes its start, while the random
  // delay below begins only after "ready".
  const auto t0 = Clock::now();
  pid_t pid = spawn_child(op, dir, true);
  int status = 0;
  bool finished = false;
  if (measured) {
    waitpid(pid, &status, 0);
    *measured = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    finished = true;
  } else {
    std::this_thread::sleep_for(random_delay(kill_ms));
    // WNOHANG returns the pid only if the child has ended by itself; 0 means it is still running
    // and has to be killed.
    finished = waitpid(pid, &status, WNOHANG) == pid;
    if (!finished) {
      kill(pid, SIGKILL);
      // Reaped before the files are examined, so nothing is still writing to them.
      waitpid(pid, &status, 0);
    }
  }
  ++out.runs;
  finished ? ++out.finished : ++out.killed;
  bool enc_ok = false;
  const std::int64_t n = residents_in(dir, out, &enc_ok);
  // The sealed file must be sound whatever the moment of the kill, even when a good working copy
  // exists.
  if (!enc_ok) out.fail(op + ": the sealed file is not a sound database");
  if (n != expected)
    out.fail(op + ": " + std::to_string(n) + " residents, expected " + std::to_string(expected));
  // Whatever was left, the next unlock opens it with every row.
  if (!run_child_to_end("unlock", dir)) out.fail(op + ": the next unlock failed");
  std::string integrity;
  if (count_rows(dir / "work" / "tamsu.db", "residents", &integrity) != expected || integrity != "ok")
    out.fail(op + ": after the next unlock the data differ");
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come first: a child gets no --server and would otherwise end in the usage message.
  if (argc == 4 && std::string(argv[1]) == "--child") return child_main(argv[2], argv[3]);
  int runs = 30, residents = 3000;
  std::string ops = "backup,auto,restore,clear,seal,unlock";
  // Options are read in pairs of name and value, so "--runs 5 --ops seal" is handled at i = 1 and
  // i = 3.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--server") g_server = argv[i + 1];
    if (a == "--runs") runs = std::atoi(argv[i + 1]);
    if (a == "--residents") residents = std::atoi(argv[i + 1]);
    if (a == "--ops") ops = argv[i + 1];
  }
  if (g_server.empty()) {
    std::fprintf(stderr, "usage: tamsu-crash-safety --server PATH [--runs N] [--residents N] [--ops LIST]\n");
    return 2;
  }
  // Writing to a connection whose service was just killed must not end this program. The setting
  // also survives exec, so a child can print "ready" to a pipe that nobody reads any more.
  signal(SIGPIPE, SIG_IGN);
  // A writable array and not a pointer to a literal, because mkdtemp replaces the X characters in
  // place.
  char tmpl_dir[] = "/tmp/tamsu-crash-XXXXXX";
  if (!mkdtemp(tmpl_dir)) return 2;
  const fs::path root = tmpl_dir;
  const fs::path tmpl = root / "template.db";
  tamsu::bench::RegistryOptions o;
  o.residents = residents;
  // About three residents to a household, and at least one household: 3000 give 1000, and 2 give
  // 1.
  o.households = std::max(1, residents / 3);
  o.groups = 10;
  o.admin_password = kAdminPw;
  tamsu::bench::generate_registry(tmpl, o);
  // The journal mode is stored in the database file, so every copy inherits it. Closing the
  // connection brings the log back into the file, which lets the runs copy just this one file.
  exec_sql(tmpl, "PRAGMA journal_mode=WAL");

  // The backup every restore run goes back to.
  fs::path backup;
  // Also the house count of the backup, since that is made from an unchanged copy of the template.
  std::int64_t backup_houses = count_rows(tmpl, "houses");
  if (ops.find("restore") != std::string::npos) {
    const fs::path d = root / "make-backup";
    fs::create_directories(d / "backups");
    fs::copy_file(tmpl, d / "tamsu.db");
    Server s;
    if (!s.start(d)) return 3;
    auto r = s.post("/api/backups", {{"password", kBackupPw}});
    // Stopped before the answer is examined, so the service is gone on the error return as well.
    s.stop();
    if (r.status != 200) return 3;
    backup = d / "backups" / json::parse(r.body)["name"].get<std::string>();
  }

  int failures = 0;
  int serial = 0;
  std::stringstream list(ops);
  for (std::string op; std::getline(list, op, ',');) {
    Outcome out;
    double measured = 0;
    auto run = [&](double kill_ms, double* m) {
      // The serial number runs on across operations, so no run meets the files of an earlier one.
      const fs::path dir = root / ("run" + std::to_string(serial++));
      if (op == "backup" || op == "auto")
        backup_run(tmpl, dir, op == "auto" ? "/api/backups/auto" : "/api/backups", kill_ms, out, m);
      else if (op == "restore")
        restore_run(tmpl, backup, backup_houses, dir, kill_ms, out, m);
      else if (op == "clear")
        clear_run(tmpl, dir, kill_ms, out, m);
      else
        seal_or_unlock_run(op, tmpl, dir, kill_ms, out, m);
      std::error_code ec;
      fs::remove_all(dir, ec);
    };
    run(0, &measured);  // one whole run first: how long the operation takes
    const Outcome whole = out;
    // The measured run is dropped from the counts, since nothing was killed in the middle of it,
    // but its failures and notes are carried over.
    out = Outcome{};
    out.failures = whole.failures;
    out.notes = whole.notes;
    // The window is a little longer than the operation took: 200 ms measured gives delays up to
    // 230 ms, so some kills also fall just after the end.
    for (int i = 0; i < runs; ++i) run(measured * 1.15, nullptr);
    std::printf(
        "%-8s runs=%d killed_mid_operation=%d finished_before_kill=%d answered_writes_checked=%ld "
        "operation_ms=%.0f failures=%d\n",
        op.c_str(), out.runs, out.killed, out.finished, out.checked_writes, measured, out.failures);
    for (const auto& n : out.notes) std::printf("  %s\n", n.c_str());
    failures += out.failures;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  std::printf("%s\n", failures ? "CRASH CHECKS FAILED" : "all crash checks passed");
  // 1 means a check failed. Setup problems have their own codes: 2 for missing arguments or no
  // temporary folder, 3 when the backup for the restore runs could not be made.
  return failures ? 1 : 0;
}
