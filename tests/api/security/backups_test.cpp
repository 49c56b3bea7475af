// Encrypted backups and restoring them: the file format (opened once by an
// independent implementation), the listing, the automatic backup, uploads,
// the restore drill, and restores that trust nothing in the file and either
// happen whole or not at all, on both engines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>
#include <zip.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "api/security/backup_crypto.h"
#include "api/security/backup_format.h"
#include "api/shared/token_secret.h"
#include "api/util/clock.h"
#include "api/util/files.h"
#include "tests/helpers/service_test.h"

namespace tamsu::testing {
namespace {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;
using backupcrypto::decrypt_backup_bytes;
using backupcrypto::encrypt_backup_bytes;

constexpr const char* kPw = "backup-pw-1";

// A ZIP with the given members, as a legacy plain backup is.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& members) {
  // The archive is built in a growable memory buffer. The extra reference taken on that buffer
  // matters: zip_close gives up the archive's own one, and without ours the finished bytes would
  // be freed before they could be read back.
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &err);
  zip_source_keep(out);
  for (const auto& [name, data] : members) {
    // libzip reads the sources only in zip_close, long after this loop's data may be out of reach,
    // so each member gets its own copy. The last argument of zip_source_buffer hands the copy over
    // to be released with free, hence malloc and not new. The extra byte keeps an empty member
    // from asking for zero bytes.
    auto* copy = static_cast<char*>(malloc(data.size() + 1));
    memcpy(copy, data.data(), data.size());
    zip_file_add(z, name.c_str(), zip_source_buffer(z, copy, data.size(), 1), 0);
  }
  zip_close(z);
  zip_stat_t st;
  // The size is known only now: nothing was written to the buffer before zip_close.
  zip_source_stat(out, &st);
  zip_source_open(out);
  std::string bytes(st.size, '\0');
  zip_source_read(out, bytes.data(), st.size);
  zip_source_close(out);
  zip_source_free(out);
  zip_error_fini(&err);
  return bytes;
}

// The text of a member that is never held whole: a head, a pattern
// repeated, a tail.
struct Repeated {
  std::string head, pattern, tail;
  std::uint64_t repeats = 0;
  // Counted in 64 bits without building the text, because libzip is told this size and the read
  // callback uses it as its end.
  std::uint64_t size() const { return head.size() + pattern.size() * repeats + tail.size(); }
};

// The callback through which libzip pulls a Repeated text. The state pairs the text with the
// current position, and each read fills the caller's buffer from there until the buffer or the
// text ends. A return of 0 bytes means the end.
zip_int64_t repeated_source(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* r = static_cast<std::pair<const Repeated*, std::uint64_t>*>(state);
  const Repeated& text = *r->first;
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      // Starting over on every open lets libzip read the source more than once and get the same
      // bytes.
      r->second = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      auto* out = static_cast<char*>(data);
      zip_uint64_t n = 0;
      const std::uint64_t body_end = text.head.size() + text.pattern.size() * text.repeats;
      while (n < len && r->second < text.size()) {
        const std::uint64_t at = r->second;
        // The position alone decides which part a byte comes from. With a head of 23 bytes and a
        // pattern of 10, position 35 gives (35 - 23) % 10 = 2, the pattern's third byte. An empty
        // pattern or no repeats puts body_end at the end of the head, so the remainder is not
        // taken with a divisor of zero.
        if (at < text.head.size())
          out[n] = text.head[at];
        else if (at < body_end)
          out[n] = text.pattern[(at - text.head.size()) % text.pattern.size()];
        else
          out[n] = text.tail[at - body_end];
        ++n;
        ++r->second;
      }
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = text.size();
      // A field of zip_stat_t counts only if its bit is set in valid. Setting just this one says
      // that the size is known and leaves the rest open.
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // Only plain forward reading is offered, with no seeking, which is all that a text made on
      // the fly needs here.
      return ZIP_SOURCE_SUPPORTS_READABLE;
    default:
      return -1;
  }
}

// A ZIP of one member deflated at the highest level as its text is made,
// so that a member of gigabytes costs the test no memory.
std::string zip_of(const std::string& member, const Repeated& text) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &err);
  zip_source_keep(out);
  // Both this pair and the text it points to are used while zip_close runs, so they have to live
  // until that call returns.
  std::pair<const Repeated*, std::uint64_t> state{&text, 0};
  zip_source_t* in = zip_source_function(z, repeated_source, &state);
  const zip_int64_t idx = zip_file_add(z, member.c_str(), in, 0);
  zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 9);
  zip_close(z);
  zip_stat_t st;
  zip_source_stat(out, &st);
  zip_source_open(out);
  std::string bytes(st.size, '\0');
  zip_source_read(out, bytes.data(), st.size);
  zip_source_close(out);
  zip_source_free(out);
  zip_error_fini(&err);
  return bytes;
}

// The same ZIP stating another size for its member, in its local header and
// in the directory.
std::string lying_about_size(std::string zip, std::uint32_t size) {
  // ZIP numbers are little-endian: 0xF0000000 is written as the bytes 00 00 00 F0.
  auto put = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) zip[at + static_cast<std::size_t>(i)] = static_cast<char>(size >> (8 * i));
  };
  // In a local header the uncompressed size is at offset 22, and in a directory record at offset
  // 24. Writing both makes the two places agree on the false size. This needs an archive of one
  // member that starts at byte 0, as make_zip gives with a single entry.
  put(22);
  put(zip.find(std::string("PK\x01\x02", 4)) + 24);
  return zip;
}

// The same ZIP stating another number of entries in its directory's end.
std::string lying_about_entries(std::string zip, std::uint16_t entries) {
  // The end record is the last one in the file, so the search runs from the back. It holds the
  // entry count twice, for this disk at offset 8 and in total at offset 10, and both are changed
  // alike. 60,000 is 0xEA60, written as the bytes 60 EA.
  const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  for (std::size_t at : {end + 8, end + 10}) {
    zip[at] = static_cast<char>(entries & 0xFF);
    zip[at + 1] = static_cast<char>(entries >> 8);
  }
  return zip;
}

// The largest resident size this process reaches while `fn` runs, above
// what it held before.
std::int64_t memory_growth_while(const std::function<void()>& fn) {
  // Linux states this line in kB, so the number is multiplied by 1024 to give bytes. Where the
  // line is missing the result is 0, and the growth measured would be 0 too.
  auto rss = [] {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return 0LL;
  };
  const std::int64_t before = rss();
  std::atomic<std::int64_t> peak{before};
  std::atomic<bool> done{false};
  // A second thread samples the size every 2 ms, so a peak shorter than that can be missed. The
  // figure is for the whole process and includes what `fn` itself allocates. `fn` has to return
  // normally: an exception would destroy the running thread object, which ends the process.
  std::thread watch([&] {
    while (!done) {
      peak = std::max<std::int64_t>(peak, rss());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  fn();
  done = true;
  // Joined before the peak is read, so no late sample can change it.
  watch.join();
  return peak - before;
}

// The ordered JSON type keeps the tables in the order in which the test lists them, which the
// checks on skipped tables rely on. The fixed export time is read back in the upload test.
std::string payload_of(const ojson& tables) {
  return ojson{{"exported_at", "2025-01-01 08:00:00"}, {"tables", tables}}.dump(2);
}

TEST(BackupCipher, RoundTripsWithTheLayoutAndFreshSaltEachTime) {
  const std::string zip = make_zip({{"a.json", "{}"}});
  const std::string a = encrypt_backup_bytes(zip, "  abcdef ");
  const std::string b = encrypt_backup_bytes(zip, "abcdef");
  EXPECT_EQ(a.substr(0, 8), "RARIVOD1");
  // The cost of encryption is a constant 52 bytes, the eight-byte mark included, so the ciphertext
  // is as long as the ZIP.
  EXPECT_EQ(a.size(), zip.size() + 52);
  // Same ZIP and same password once trimmed, yet different files.
  EXPECT_NE(a, b);
  EXPECT_EQ(decrypt_backup_bytes(a, "abcdef"), zip) << "the password is trimmed";
  EXPECT_EQ(decrypt_backup_bytes(b, " abcdef  "), zip);
  // "abcde" with three spaces is eight characters as typed but five once trimmed, so it is too
  // short. The inner catch checks the wording and throws again, because EXPECT_THROW has to see
  // the exception itself.
  EXPECT_THROW(
      try { encrypt_backup_bytes(zip, "abcde   "); } catch (const backupcrypto::BackupError& e) {
        EXPECT_STREQ(e.what(), "备份密码至少 6 位");
        throw;
      },
      backupcrypto::BackupError);
  auto refusal = [](const std::string& data, const std::string& pw) {
    try {
      decrypt_backup_bytes(data, pw);
      return std::string("decrypted");
    } catch (const backupcrypto::BackupError& e) {
      return std::string(e.what());
    }
  };
  // One bit is flipped at the first and last positions of bytes 8 to 23 and 24 to 35, then at byte
  // 36, in the middle and at the very end. Each has to be noticed. The message is the same as for
  // a wrong password, since decryption cannot tell the two apart.
  for (size_t at : {size_t{8}, size_t{23}, size_t{24}, size_t{35}, size_t{36}, a.size() / 2, a.size() - 1}) {
    std::string bad = a;
    bad[at] = static_cast<char>(bad[at] ^ 0x01);
    EXPECT_EQ(refusal(bad, "abcdef"), "备份密码错误或文件已损坏") << at;
  }
  EXPECT_EQ(refusal(a, "abcdeg"), "备份密码错误或文件已损坏");
  // 51 bytes is one less than the fixed overhead, so not even an empty backup would fit. This and
  // the foreign mark on the next line are refused as a wrong kind of file and not as a wrong
  // password.
  EXPECT_EQ(refusal(a.substr(0, 51), "abcdef"), "不是加密备份文件");
  EXPECT_EQ(refusal("TAMSUDB1" + a.substr(8), "abcdef"), "不是加密备份文件");
  EXPECT_EQ(refusal(a, "abc"), "备份密码至少 6 位");
}

// The fixture for the tests that go through the service. They either make backups by the API or
// put crafted files straight into the backup folder, then look at the answers, the folder and the
// database.
class Backups : public ServiceTest {
 protected:
  fs::path dir() { return svc().config().backup_dir; }

  json create(const std::string& password = kPw) {
    auto r = svc().post("/api/backups", {{"password", password}}, admin_);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }
  // The extra fields are laid over the defaults: a key already there is replaced, a new one is
  // added. Without backup_first set to false, a restore that goes ahead first makes a safety
  // backup, which adds a file to the folder.
  Reply restore(const std::string& name, const json& extra = json::object()) {
    json body = {{"confirm_text", "恢复备份"}, {"password", kPw}};
    body.update(extra);
    return svc().post("/api/backups/" + name + "/restore", body, admin_);
  }
  // A file put straight into the backup folder.
  std::string put_file(const std::string& name, const std::string& bytes) {
    files::write_durably(dir() / name, bytes);
    return name;
  }
  std::string put_payload(const std::string& name, const ojson& tables) {
    return put_file(name, encrypt_backup_bytes(make_zip({{"p.json", payload_of(tables)}}), kPw));
  }
  // Builds the multipart body by hand, so that the password field can be left out altogether
  // (nullopt) and not merely sent empty. The file name is not escaped and must hold no double
  // quote, and the bytes must not contain the boundary.
  Reply upload(const std::string& filename, const std::string& bytes, const std::optional<std::string>& pw) {
    const std::string b = "----tamsu-test-boundary";
    std::string body;
    if (pw) body += "--" + b + "\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\n" + *pw + "\r\n";
    body += "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename +
            "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n--" + b + "--\r\n";
    return svc().raw(
        "POST", "/api/backups/upload", body,
        {{"Authorization", "Bearer " + admin_}, {"Content-Type", "multipart/form-data; boundary=" + b}});
  }
  // Gives names without their order. The listing stops at 50 items, so the size of this set counts
  // the backups only while there are fewer than that.
  std::set<std::string> listed() {
    std::set<std::string> names;
    const Reply r = svc().get("/api/backups", admin_);
    for (const auto& i : r.body["items"]) names.insert(i["name"].get<std::string>());
    return names;
  }
  // The table name is pasted into the statement, so only names written in the tests belong here.
  std::int64_t count(const std::string& table) {
    return sql_rows("SELECT COUNT(*) AS n FROM " + table)[0]["n"].get<std::int64_t>();
  }
  std::int64_t add_house(const std::string& building) {
    return create_id("/api/houses", {{"building", building}, {"address", building + "地址"}});
  }
};

TEST_P(Backups, AStandardToolOpensABackupFromTheLayoutAlone) {
  add_house("一栋");
  // The value holds a line break, quotes and a backslash, the characters that JSON has to escape.
  // It is compared again after the outside tool has read the file.
  sql_exec("INSERT INTO app_settings (k, v) VALUES (%s, %s) ON DUPLICATE KEY UPDATE v=VALUES(v)",
           {"village_intro", "多行\n\"引号\" 与 \\ 反斜杠"});
  // The backup is made with spaces around the password, and the script below is given the bare
  // one. It opens the file only if the key comes from the trimmed password.
  const json made = create("  " + std::string(kPw) + " ");
  EXPECT_EQ(made["encrypted"], true);
  const fs::path file = dir() / made["name"].get<std::string>();
  EXPECT_EQ(made["size"], fs::file_size(file));

  const std::string out_path = (dir() / "decrypted.json").string();
  const std::string cmd = "python3 " + std::string(TAMSU_TEST_FIXTURES) + "/decrypt_backup.py '" +
                          file.string() + "' '" + kPw + "' > '" + out_path + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "python3-cryptography opens the file: " << cmd;
  const json got = json::parse(files::read_all(out_path));
  // Dropping the five characters of ".cbak" gives the stem, which the JSON member inside has to
  // share.
  const std::string stem =
      made["name"].get<std::string>().substr(0, made["name"].get<std::string>().size() - 5);
  EXPECT_EQ(got["member"], stem + ".json");
  EXPECT_TRUE(got["deflate"]);
  EXPECT_TRUE(got["indent_two"]);
  const auto& usual = security::dump_tables();
  const json& order = got["table_order"];
  // This stops the test if the list is short, since the next step takes three elements from its
  // start without checking.
  ASSERT_GE(order.size(), 20u);
  // The usual tables first, in their order (those this schema has).
  std::vector<std::string> first(order.begin(), order.begin() + 3);
  EXPECT_EQ(first, (std::vector<std::string>{usual[0], usual[1], usual[2]}));
  for (const auto& t : order) EXPECT_NE(t, "schema_migrations");
  const json& tables = got["payload"]["tables"];
  ASSERT_EQ(tables["houses"].size(), 1u);
  EXPECT_EQ(tables["houses"][0]["building"], "一栋");
  // Every number is a float in the file. The restore has to turn it back, as the sort order 7
  // shows in the test after next.
  EXPECT_TRUE(tables["houses"][0]["id"].is_number_float()) << "identifiers are written as 1.0";
  bool intro = false;
  for (const auto& row : tables["app_settings"])
    intro |= row["k"] == "village_intro" && row["v"] == "多行\n\"引号\" 与 \\ 反斜杠";
  EXPECT_TRUE(intro);
  EXPECT_FALSE(tables["users"].empty());
  // 19 characters is the length of a time written like "2025-01-01 08:00:00".
  EXPECT_EQ(got["payload"]["exported_at"].get<std::string>().size(), 19u);
}

TEST_P(Backups, ListingShowsOnlyWholeBackupsNewestFirstAndNamesNeverClash) {
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) names.insert(create()["name"].get<std::string>());
  EXPECT_EQ(names.size(), 3u) << "three backups in one second keep three names";
  // Neither of these belongs in the listing: the first lacks the expected start of a name, the
  // second is a backup only partly written. The upper-case .ZIP after them does count.
  put_file("other.cbak", "x");
  put_file(".tamsu_backup_x.cbak.partial-0001", "half");
  put_file("tamsu_backup_old.ZIP", make_zip({{"a.json", "{}"}}));
  // Fifty older files, number i being i + 2 days old by its modification time. They sort behind
  // the four recent ones, number 0 first.
  for (int i = 0; i < 50; ++i) {
    const std::string n = put_file("tamsu_backup_2020_" + std::to_string(i) + ".zip", "z");
    const std::time_t t = std::time(nullptr) - 86400 * (i + 2);
    utimbuf times{t, t};
    ::utime((dir() / n).c_str(), &times);
  }
  auto r = svc().get("/api/backups", admin_);
  ASSERT_EQ(r.status, 200);
  const json& items = r.body["items"];
  ASSERT_EQ(items.size(), 50u);
  EXPECT_EQ(r.body["dir"], fs::absolute(dir()).string());
  // The four recent files can share a second, so they are compared as a set and not in order.
  std::set<std::string> first4;
  for (int i = 0; i < 4; ++i) first4.insert(items[i]["name"].get<std::string>());
  names.insert("tamsu_backup_old.ZIP");
  EXPECT_EQ(first4, names);
  for (const auto& i : items) {
    const std::string n = i["name"];
    EXPECT_EQ(n.rfind("tamsu_backup_", 0), 0u);
    EXPECT_EQ(i["encrypted"], n.size() > 5 && n.substr(n.size() - 5) == ".cbak") << n;
  }
  // 54 backups qualify and 50 are shown. After the four recent ones there is room for 46 of the
  // old, numbers 0 to 45.
  EXPECT_EQ(items.back()["name"], "tamsu_backup_2020_45.zip");

  // Picks one of the encrypted backups. The set is sorted by name, so if the .ZIP happens to come
  // first, the last name is another file.
  const std::string name = *names.begin() == "tamsu_backup_old.ZIP" ? *names.rbegin() : *names.begin();
  auto d = svc().get("/api/backups/" + name, admin_);
  ASSERT_EQ(d.status, 200);
  EXPECT_EQ(d.headers["content-type"], "application/octet-stream");
  EXPECT_NE(d.headers["content-disposition"].find(name), std::string::npos);
  EXPECT_EQ(d.raw, files::read_all(dir() / name));
  EXPECT_EQ(svc().get("/api/backups/tamsu_backup_old.ZIP", admin_).headers["content-type"],
            "application/zip");
  // These names reach the handler, %5C arriving as a backslash and %00 as a zero byte, and are
  // refused as names. The encoded slashes on the later line get a plain 404 instead.
  for (const char* bad :
       {"other.cbak", "tamsu_backup_..", "tamsu_backup_a%5Cb", "x", "tamsu_backup_%00.cbak"})
    EXPECT_EQ(svc().get(std::string("/api/backups/") + bad, admin_).body["detail"], "非法文件名") << bad;
  EXPECT_EQ(svc().get("/api/backups/tamsu_backup_..%2F..%2Fetc", admin_).status, 404);
  EXPECT_EQ(svc().get("/api/backups/tamsu_backup_none.cbak", admin_).status, 404);
}

TEST_P(Backups, AutomaticBackupRunsOnlyWhenDue) {
  auto set = [&](const std::string& k, const std::string& v) {
    sql_exec("INSERT INTO app_settings (k, v) VALUES (%s, %s) ON DUPLICATE KEY UPDATE v=VALUES(v)", {k, v});
  };
  // The time is written in the local zone, in the form in which the setting holds it.
  auto ago = [](int minutes) {
    const std::time_t t = std::time(nullptr) - minutes * 60;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return std::string(buf);
  };
  struct Case {
    std::string last, interval;
    bool runs;
  };
  // An interval of 0 or empty turns the automatic backup off, however old the last one is. A last
  // time that is empty or cannot be read counts as due. Otherwise the age decides: 61 minutes is
  // over one hour, while 23 hours is under 24.
  const Case cases[] = {{ago(30), "0", false},     {ago(30), "", false}, {ago(61), "1", true},
                        {"yesterday", "24", true}, {"", "24", true},     {ago(60 * 23), "24", false}};
  for (const auto& c : cases) {
    set("last_backup_at", c.last);
    set("backup_interval_hours", c.interval);
    const auto before = listed().size();
    auto r = svc().post("/api/backups/auto", {{"password", kPw}}, admin_);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["skipped"], !c.runs) << c.last << " / " << c.interval;
    // The skipped flag alone would not prove much, so the folder is counted as well: one more file
    // on a run, none otherwise.
    EXPECT_EQ(listed().size(), before + (c.runs ? 1 : 0));
    if (!c.runs) EXPECT_EQ(r.body["last_backup_at"], c.last);
    if (c.runs) EXPECT_NE(sql_rows("SELECT v FROM app_settings WHERE k='last_backup_at'")[0]["v"], c.last);
  }
  EXPECT_EQ(svc().post("/api/backups/auto", {{"password", "12345"}}, admin_).status, 422);
  // Six characters as typed, but one after trimming.
  EXPECT_EQ(svc().post("/api/backups", {{"password", "     a"}}, admin_).body["detail"], "备份密码至少 6 位");
}

TEST_P(Backups, RestoreBringsTheDataBackAfterASafetyBackup) {
  const auto kept = add_house("留存楼");
  sql_exec("INSERT INTO village_groups (name, sort_order) VALUES (%s, %s)", {"一组", 7});
  const std::string name = create()["name"];
  // From here the database differs from the backup: the old house is gone and two others exist.
  // The restore has to undo both changes.
  sql_exec("DELETE FROM houses");
  add_house("新楼");
  add_house("新楼二");

  // One character short of the phrase. All four refusals have to come before anything is wiped,
  // which the count of houses after them confirms.
  auto refused = restore(name, {{"confirm_text", "恢复备"}});
  EXPECT_EQ(refused.body["detail"], "请输入「恢复备份」四字确认");
  EXPECT_EQ(restore(name, {{"password", "wrong-pw-1"}}).body["detail"], "备份密码错误或文件已损坏");
  EXPECT_EQ(restore("../x").status, 404) << "no route takes a path";
  EXPECT_EQ(restore("tamsu_backup_none.cbak").status, 404);
  EXPECT_EQ(count("houses"), 2) << "nothing changed by the refusals";

  auto r = restore(name, {{"confirm_text", " 恢复备份 "}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["msg"], "已从备份恢复，请重新登录");
  EXPECT_EQ(r.body["restored_from"], name);
  EXPECT_EQ(r.body["restored"]["houses"], 1);
  EXPECT_TRUE(r.body["failed_rows"].empty());
  // The safety backup is a second file beside the one restored from. Its name is in the answer and
  // in the log, so the state before the restore can be found again.
  const std::string safety = r.body["safety_backup"];
  EXPECT_NE(safety, name);
  EXPECT_TRUE(fs::exists(dir() / safety) && fs::exists(dir() / name));
  auto rows = sql_rows("SELECT id, building FROM houses");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["id"], kept);
  EXPECT_EQ(rows[0]["building"], "留存楼");
  auto group = sql_rows("SELECT sort_order FROM village_groups");
  ASSERT_EQ(group.size(), 1u);
  EXPECT_TRUE(group[0]["sort_order"].is_number_integer()) << "7.0 in the file is the integer 7 again";
  EXPECT_EQ(group[0]["sort_order"], 7);
  // The list names the tables that were emptied. schema_migrations is not among them, nor does a
  // backup carry it, so wiping it would lose the record for good.
  const auto& wiped = r.body["wiped"];
  EXPECT_NE(std::find(wiped.begin(), wiped.end(), "houses"), wiped.end());
  EXPECT_EQ(std::find(wiped.begin(), wiped.end(), "schema_migrations"), wiped.end());
  EXPECT_GE(count("schema_migrations"), 1) << "the schema's own record is kept";
  // The counters start after the restored rows.
  EXPECT_GT(add_house("之后"), kept);
  auto log = sql_rows("SELECT detail FROM op_logs WHERE action='restore'");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["detail"], name + ";safety=" + safety);
  // The backup password is in no answer and no log entry.
  EXPECT_EQ(r.raw.find(kPw), std::string::npos);
  // The search covers the whole log, not just the restore entry, since making the backup wrote to
  // it too.
  for (const auto& row : op_logs()) EXPECT_EQ(row.dump().find(kPw), std::string::npos) << row.dump();

  // The safety backup holds what was there before.
  ASSERT_EQ(restore(safety, {{"backup_first", false}}).status, 200);
  EXPECT_EQ(count("houses"), 2);
}

TEST_P(Backups, ListsCountTheRestoredRowsNotTheOnesBefore) {
  auto households = [&] {
    auto r = svc().get("/api/households?page_size=10", admin_);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body["total"].get<std::int64_t>();
  };
  for (const char* no : {"H1", "H2"}) sql_exec("INSERT INTO households (household_no) VALUES (%s)", {no});
  EXPECT_EQ(households(), 2);
  const std::string name = create()["name"];
  sql_exec("INSERT INTO households (household_no) VALUES (%s)", {"H3"});
  // Asking for the total right before the restore matters: a count of 3 remembered from here would
  // show up as a wrong answer after it.
  EXPECT_EQ(households(), 3);
  ASSERT_EQ(restore(name, {{"backup_first", false}}).status, 200);
  EXPECT_EQ(households(), 2);
  sql_exec("INSERT INTO households (household_no) VALUES (%s)", {"H4"});
  // 2 restored and 1 added. A count remembered from just after the restore would still say 2.
  EXPECT_EQ(households(), 3) << "the registry's change marks work again after a restore";
}

TEST_P(Backups, RestoreTakesTheBackupsSecretAndKeepsOneWhenTheBackupHasNone) {
  const std::string with_secret = "secret-of-the-backup-0001";
  // The row goes through text because the query helper and the payload use different JSON types. A
  // real account in the backup keeps the restore from falling back to its own administrator.
  const ojson admin_row = ojson::parse(sql_rows("SELECT * FROM users WHERE username='admin'")[0].dump());
  put_payload(
      "tamsu_backup_s1.cbak",
      {{"users", {admin_row}}, {"app_settings", {{{"k", "jwt_secret"}, {"v", " " + with_secret + " "}}}}});
  auto r = restore("tamsu_backup_s1.cbak", {{"backup_first", false}});
  ASSERT_EQ(r.status, 200) << r.raw;
  // The secret was stored with a space on each side. The service uses it trimmed, while the row
  // keeps its spaces, as the later query shows.
  EXPECT_EQ(auth::get_secret(), with_secret);
  EXPECT_EQ(svc().get("/api/me", admin_).status, 401) << "tokens of another secret stop working";
  // The old token was signed with the former secret, so the rest of this test needs a new one.
  admin_ = svc().admin_token();

  // This backup has the settings table but no secret in it. Wiping the settings would leave none,
  // so the current row has to be carried over unchanged, and the token just issued still works.
  put_payload("tamsu_backup_s2.cbak", {{"users", {admin_row}}, {"app_settings", ojson::array()}});
  ASSERT_EQ(restore("tamsu_backup_s2.cbak", {{"backup_first", false}}).status, 200);
  EXPECT_EQ(sql_rows("SELECT v FROM app_settings WHERE k='jwt_secret'")[0]["v"], " " + with_secret + " ");
  EXPECT_EQ(svc().get("/api/me", admin_).status, 200);
}

TEST_P(Backups, RestoreTrustsNoNameAndNamesEveryRowItCouldNotLoad) {
  const ojson admin_row = ojson::parse(sql_rows("SELECT * FROM users WHERE username='admin'")[0].dump());
  // Of the five houses, row 0 loads without its unknown column and row 4 loads whole. Row 1
  // repeats the id 5, row 2 has no column the table knows, and row 3 is not an object. After them
  // come tables unknown to the schema, one marked as unreadable and one that is no list.
  const ojson tables = {
      {"users", {admin_row}},
      {"houses",
       {{{"id", 5.0}, {"building", "甲"}, {"no_such_column", "x"}},
        {{"id", 5.0}, {"building", "重复编号"}},
        {{"nothing", 1}},
        "not a row",
        {{"id", 6.0}, {"building", "乙"}}}},
      {"no_such_table", {{{"a", 1}}}},
      {"houses; DROP TABLE residents", {{{"a", 1}}}},
      {"sqlite_master", {{{"name", "x"}}}},
      {"notices", {{"error", "no such table: notices"}}},
      {"grids", "not a list"},
  };
  put_payload("tamsu_backup_mixed.cbak", tables);
  auto drill = svc().post("/api/backups/tamsu_backup_mixed.cbak/verify", {{"password", kPw}}, admin_);
  ASSERT_EQ(drill.status, 200) << drill.raw;
  EXPECT_EQ(drill.body["table_count"], tables.size());
  EXPECT_FALSE(drill.body["all_tables_fit"]);
  for (const auto& t : drill.body["tables"]) {
    if (t["table"] == "houses") {
      // The drill counts what the list holds, bad rows included, so it says 5 where the restore
      // loads 2.
      EXPECT_EQ(t["rows"], 5);
      EXPECT_EQ(t["columns_ignored"], json({"no_such_column", "nothing"}));
    }
    // A table given as an error object could not be read when the backup was made. It is reported
    // as -1 so that it is not mistaken for an empty one.
    if (t["table"] == "notices") EXPECT_EQ(t["rows"], -1);
    if (t["table"] == "no_such_table") EXPECT_FALSE(t["known"]);
  }
  EXPECT_EQ(count("users"), 1) << "the drill changes nothing";

  auto r = restore("tamsu_backup_mixed.cbak", {{"backup_first", false}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["restored"]["houses"], 2);
  EXPECT_EQ(r.body["restored"]["notices"], -1);
  EXPECT_EQ(r.body["restored"]["grids"], 0);
  const json& failed = r.body["failed_rows"]["houses"];
  EXPECT_EQ(failed["count"], 3);
  // Positions in the backup's own list, counted from 0.
  EXPECT_EQ(failed["rows"], json({1, 2, 3}));
  EXPECT_NE(r.body["msg"].get<std::string>().find("3 行未能恢复"), std::string::npos);
  EXPECT_EQ(r.body["skipped_tables"],
            json({"no_such_table", "houses; DROP TABLE residents", "sqlite_master"}));
  // The query itself is the check: it would fail if the table name holding a DROP had been run as
  // SQL.
  EXPECT_EQ(count("residents"), 0);
  EXPECT_EQ(count("houses"), 2);
  // Columns the backup lacks take their defaults.
  auto rows = sql_rows("SELECT address FROM houses WHERE id=6");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["address"], "");
}

TEST_P(Backups, RestoreWithoutAUsableAccountPutsTheAdministratorBack) {
  add_house("留下");
  // The only account has no column that the users table knows, so it cannot load and nobody could
  // log in afterwards.
  put_payload("tamsu_backup_nousers.cbak", {{"users", {{{"bogus", 1}}}}, {"houses", ojson::array()}});
  auto r = restore("tamsu_backup_nousers.cbak", {{"backup_first", false}});
  ASSERT_EQ(r.status, 200) << r.raw;
  // The fallback is reported under its own key and not as a restored row of users.
  EXPECT_EQ(r.body["restored"]["users_fallback"], 1);
  EXPECT_EQ(count("houses"), 0);
  auto users = sql_rows("SELECT username FROM users");
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0]["username"], "admin");
  // The backup held no settings at all, and the token from before the restore is still accepted.
  EXPECT_EQ(svc().get("/api/me", admin_).status, 200);
}

TEST_P(Backups, ARestoreThatCannotFinishChangesNothing) {
  add_house("原有");
  // Every new account is refused.
  if (GetParam() == Backend::sqlite)
    sql_exec("CREATE TRIGGER no_accounts BEFORE INSERT ON users BEGIN SELECT RAISE(ABORT, 'refused'); END");
  else
    sql_exec(
        "CREATE TRIGGER no_accounts BEFORE INSERT ON users FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'");
  // No account of the backup loads, and putting the administrator back fails.
  put_payload("tamsu_backup_fails.cbak", {{"users", {{{"bogus", 1}}}}, {"houses", ojson::array()}});
  auto r = restore("tamsu_backup_fails.cbak", {{"backup_first", false}});
  EXPECT_TRUE(r.status == 400 || r.status == 500) << r.raw;
  EXPECT_NE(r.body["detail"].get<std::string>().find("数据库未改变"), std::string::npos) << r.raw;
  // The backup's list of houses is empty, so a restore that had kept its wipe would leave 0 here.
  // A count of 1 means that the steps already taken were undone when the last one failed.
  EXPECT_EQ(count("houses"), 1);
  EXPECT_EQ(count("users"), 1);
}

TEST_P(Backups, ABackupWithAMissingTableRestoresItAsUnreadable) {
  // Making a backup does not fail over one table that cannot be read. The table is noted as
  // unreadable, and the restore passes that on as -1 while the others load.
  sql_exec("DROP TABLE notices");
  const std::string name = create()["name"];
  auto r = restore(name, {{"backup_first", false}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["restored"]["notices"], -1);
  EXPECT_EQ(r.body["restored"]["users"], 1);
}

TEST_P(Backups, LegacyAndMislabelledFilesAreReadByTheirContent) {
  const std::string small = payload_of({{"houses", ojson::array()}});
  const std::string large =
      payload_of({{"houses", {{{"id", 1.0}, {"building", "大"}}}}, {"notices", ojson::array()}});
  // Three members, of which the largest with a JSON name is the one to read. The ending is matched
  // whatever its case and the text file is passed over. Only the large member has the house looked
  // for below.
  put_file("tamsu_backup_legacy.zip",
           make_zip({{"small.json", small}, {"notes.txt", "x"}, {"LARGE.JSON", large}}));
  // A plain ZIP has nothing to decrypt, so any password will do.
  auto r = restore("tamsu_backup_legacy.zip", {{"password", "anything-1"}, {"backup_first", false}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(sql_rows("SELECT building FROM houses")[0]["building"], "大");
  EXPECT_EQ(r.body["restored"]["users_fallback"], 1);

  // The ending .cbak demands an encrypted file, and a plain ZIP under it is refused. Under .zip
  // both kinds are accepted, and the content decides whether to decrypt.
  put_file("tamsu_backup_plain.cbak", make_zip({{"a.json", small}}));
  EXPECT_EQ(restore("tamsu_backup_plain.cbak").body["detail"], "不是加密备份文件");
  put_file("tamsu_backup_sealed.zip", encrypt_backup_bytes(make_zip({{"a.json", small}}), kPw));
  EXPECT_EQ(restore("tamsu_backup_sealed.zip", {{"backup_first", false}}).status, 200);

  struct Case {
    std::string name, bytes, detail;
  };
  const Case cases[] = {
      {"tamsu_backup_nojson.zip", make_zip({{"a.txt", "x"}}), "备份包内没有 JSON 数据"},
      {"tamsu_backup_notzip.zip", "plain text", "无法读取备份："},
      {"tamsu_backup_badjson.zip", make_zip({{"a.json", "{\"tables\": "}}), "无法读取备份："},
      {"tamsu_backup_notables.zip", make_zip({{"a.json", "{\"tables\": {}}"}}), "备份格式无效：缺少 tables"},
      {"tamsu_backup_array.zip", make_zip({{"a.json", "[1]"}}), "备份格式无效：缺少 tables"},
  };
  for (const auto& c : cases) {
    put_file(c.name, c.bytes);
    auto refused = restore(c.name);
    EXPECT_EQ(refused.status, 400) << c.name;
    // Only the beginning is compared, because the reader's own words about the error may follow.
    EXPECT_EQ(refused.body["detail"].get<std::string>().rfind(c.detail, 0), 0u)
        << c.name << ": " << refused.raw;
  }
}

TEST_P(Backups, UploadsAreCheckedBeforeTheyAreKept) {
  const std::string sealed = files::read_all(dir() / create()["name"].get<std::string>());
  // Taken after the backup above was made, so that its file is part of the state to compare with.
  const auto before = listed();
  struct Case {
    std::string filename, bytes;
    std::optional<std::string> pw;
    int status;
    std::string detail;
  };
  // The cases cover the file name, an empty file, a wrong or short password, broken content and an
  // absent password field. Only the last is a 422, since there the request itself is incomplete.
  // An empty detail means that the wording is not checked.
  const Case cases[] = {
      {"backup.txt", sealed, kPw, 400, "请上传 .cbak 加密备份（或旧版 .zip）"},
      {"backup.cbak", "", kPw, 400, "文件为空"},
      {"backup.cbak", sealed, "wrong-pw-9", 400, "备份密码错误或文件已损坏"},
      {"backup.cbak", sealed, "abc", 400, "备份密码至少 6 位"},
      {"backup.zip", "not a zip", "abc", 400, ""},
      {"backup.cbak", sealed, std::nullopt, 422, ""},
  };
  for (const auto& c : cases) {
    auto r = upload(c.filename, c.bytes, c.pw);
    EXPECT_EQ(r.status, c.status) << c.filename << ": " << r.raw;
    if (!c.detail.empty()) EXPECT_EQ(r.body["detail"], c.detail) << c.filename;
  }
  EXPECT_EQ(listed(), before) << "a refused upload leaves no file";
  std::error_code ec;
  // The listing leaves out files only partly written, so the folder itself is searched for
  // leftovers.
  for (const auto& e : fs::directory_iterator(dir(), ec))
    EXPECT_FALSE(files::is_partial(e.path().filename().string())) << e.path();

  auto ok = upload(" Backup.CBAK ", sealed, kPw);
  ASSERT_EQ(ok.status, 200) << ok.raw;
  const std::string name = ok.body["name"];
  // The stored name is the service's own and not the uploaded one; the last 12 characters mark it
  // as an upload. The uploaded name still counts for its ending, which is matched after trimming
  // and whatever its case.
  EXPECT_EQ(name.substr(name.size() - 12), "_upload.cbak");
  EXPECT_EQ(ok.body["encrypted"], true);
  EXPECT_EQ(ok.body["size"], sealed.size());
  EXPECT_GE(ok.body["table_count"], 20);
  // The bytes are kept as they came, not decrypted and sealed again.
  EXPECT_EQ(files::read_all(dir() / name), sealed);
  // A plain legacy file needs no password: its length is not checked.
  auto legacy = upload("old.zip", make_zip({{"a.json", payload_of({{"houses", ojson::array()}})}}), "abc");
  ASSERT_EQ(legacy.status, 200) << legacy.raw;
  EXPECT_EQ(legacy.body["encrypted"], false);
  EXPECT_EQ(legacy.body["table_count"], 1);
  EXPECT_EQ(legacy.body["exported_at"], "2025-01-01 08:00:00");
  auto log = op_logs("backup");
  EXPECT_EQ(log.back()["action"], "upload");
  EXPECT_EQ(log.back()["detail"], legacy.body["name"]);
}

TEST_P(Backups, AnUploadOverTheLimitIsRefused) {
  // 200 × 1024 × 1024 is 209,715,200, so this is one byte too many. The content is no backup
  // either, and the answer about the size shows that this limit is checked first.
  auto r = upload("big.cbak", std::string(209715201, 'x'), kPw);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body["detail"], "备份文件过大（超过 200MB）");
}

// Never a size the archive states: what inflates is counted as it comes,
// within a payload ceiling and a ratio to the compressed member, and no
// value or row is held past its bound. Refused with the system's words;
// nothing is stored, and the service stays within bounded memory.
TEST_P(Backups, ArchivesThatLieOrInflateBeyondReasonAreRefusedInBoundedMemory) {
  const std::string small = payload_of({{"houses", ojson::array()}});
  const std::string lying = lying_about_size(make_zip({{"b.json", small}}), 0xF0000000u);  // 3.75 GiB
  struct Case {
    std::string what, file;
    std::string detail;  // how the refusal begins
  };
  // Each case is aimed at one bound, and its detail shows which one has to stop it. The sizes
  // follow from the repeats: 20,000,000 rows of 10 bytes make 200 MB, 25,000,000 of 4 bytes make
  // 100 MB, and 8,000,000 characters of 3 bytes in UTF-8 make 24 MB.
  const Case cases[] = {
      {"a member claiming 3.75 GiB", lying, "无法读取备份：备份数据过大"},
      {"a directory claiming 60,000 entries", lying_about_entries(make_zip({{"b.json", small}}), 60000),
       "无法读取备份：压缩包中的文件过多"},
      {"a member claiming more than it holds", lying_about_size(make_zip({{"b.json", small}}), 100u << 20),
       "无法读取备份：压缩包已损坏"},
      // 256 MB in a quarter of a megabyte: not JSON from its first byte.
      {"a quarter gigabyte of zeros", zip_of("b.json", {"", std::string(1 << 16, '\0'), "", 4096}),
       "无法读取备份："},
      // JSON that would go on for 200 MB, a thousand to one (rows of no
      // column of the table, so that a restore has none to load).
      {"rows without end",
       zip_of("b.json", {"{\"tables\": {\"houses\": [", "{\"x\": 1}, ", "{}]}}", 20000000}),
       "无法读取备份：压缩比异常"},
      // Brackets and commas alone, which the JSON lexer would keep whole.
      {"rows of nothing", zip_of("b.json", {"{\"tables\": {\"houses\": [", "{}, ", "{}]}}", 25000000}),
       "无法读取备份：备份格式无效（连续"},
      // One text of 24 MB, which the parser would have to hold whole.
      {"one value without end",
       zip_of("b.json", {"{\"tables\": {\"houses\": [{\"building\": \"", "楼", "\"}]}}", 8000000}),
       "无法读取备份：备份中有过长的值"},
  };
  const auto before = listed();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each archive is sent plain and then encrypted with the right password. Knowing the password
    // must not get a file past the bounds.
    for (const bool sealed : {false, true}) {
      const std::string bytes = sealed ? encrypt_backup_bytes(c.file, kPw) : c.file;
      Reply r;
      const auto grew = memory_growth_while([&] { r = upload(sealed ? "b.cbak" : "b.zip", bytes, kPw); });
      EXPECT_EQ(r.status, 400) << r.raw;
      EXPECT_EQ(r.body["detail"].get<std::string>().rfind(c.detail, 0), 0u) << r.raw;
      // 300 MiB for the whole process, the test's own copies of the upload included.
      EXPECT_LT(grew, 300ll << 20) << "bytes";
    }
    // Kept in the folder by other means, it restores nothing.
    put_file("tamsu_backup_hostile.zip", c.file);
    // One row to lose, so that a restore which wiped the table before it noticed the bad archive
    // would be caught.
    add_house("原有");
    // One body serves both routes. The drill reads the same payload as the restore and has to stop
    // at the same bounds.
    for (const char* route : {"verify", "restore"}) {
      Reply r;
      const auto grew = memory_growth_while([&] {
        r = svc().post(std::string("/api/backups/tamsu_backup_hostile.zip/") + route,
                       {{"password", kPw}, {"confirm_text", "恢复备份"}, {"backup_first", false}}, admin_);
      });
      EXPECT_EQ(r.status, 400) << route << ": " << r.raw;
      EXPECT_LT(grew, 300ll << 20) << route;
    }
    EXPECT_EQ(count("houses"), 1) << "the database is as it was";
    // Each case starts again from no houses and no planted file. Otherwise the next count would be
    // 2, and the final comparison of the listing would fail.
    sql_exec("DELETE FROM houses");
    fs::remove(dir() / "tamsu_backup_hostile.zip");
  }
  EXPECT_EQ(listed(), before) << "nothing was stored";
}

TEST_P(Backups, ThePayloadCeilingIsASettingAndADamagedMemberChangesNothing) {
  // Some 1.5 MB of payload.
  const std::string remark(250, 'x');
  // 30 statements of 200 rows make 6,000 houses, the number checked after each refusal below.
  // Grouping the rows saves thousands of round trips, and 200 rows of three values keep each
  // statement at 600 parameters.
  for (int block = 0; block < 30; ++block) {
    std::string sql = "INSERT INTO houses (building, address, remark) VALUES ";
    db::Params args;
    for (int i = 0; i < 200; ++i) {
      sql += i ? ", (%s, %s, %s)" : "(%s, %s, %s)";
      args.insert(args.end(), {"楼" + std::to_string(block * 200 + i), "地址", remark});
    }
    sql_exec(sql, args);
  }
  const std::string name = create()["name"];
  // The limit is written straight to the settings and has to apply to the very next request. The
  // same backup is refused at 1 MB and passes at 8.
  auto set = [&](const std::string& v) {
    sql_exec("INSERT INTO app_settings (k, v) VALUES (%s, %s) ON DUPLICATE KEY UPDATE v=VALUES(v)",
             {"backup_max_payload_mb", v});
  };
  set("1");
  auto refused = svc().post("/api/backups/" + name + "/verify", {{"password", kPw}}, admin_);
  EXPECT_EQ(refused.status, 400) << refused.raw;
  // The refusal names the setting, so that an administrator can tell what to raise.
  EXPECT_NE(refused.body["detail"].get<std::string>().find("backup_max_payload_mb"), std::string::npos);
  EXPECT_EQ(restore(name, {{"backup_first", false}}).status, 400);
  EXPECT_EQ(count("houses"), 6000);
  set("8");
  auto drill = svc().post("/api/backups/" + name + "/verify", {{"password", kPw}}, admin_);
  ASSERT_EQ(drill.status, 200) << drill.raw;

  // A member whose bytes no longer match its checksum: known only at its
  // end, after every row was read, and the restore takes none of them.
  std::string legacy = make_zip({{"b.json", payload_of({{"houses", {{{"id", 1.0}, {"building", "甲"}}}}})}});
  // The checksum is at offset 14 of the local header and at offset 16 of the directory record. The
  // same bit is flipped in both, so the two still agree with each other and only the data itself
  // can show the mismatch.
  legacy[14] = static_cast<char>(legacy[14] ^ 1);
  const std::size_t entry = legacy.find(std::string("PK\x01\x02", 4));
  legacy[entry + 16] = static_cast<char>(legacy[entry + 16] ^ 1);
  put_file("tamsu_backup_damaged.zip", legacy);
  auto damaged = restore("tamsu_backup_damaged.zip", {{"backup_first", false}});
  EXPECT_EQ(damaged.status, 400) << damaged.raw;
  EXPECT_EQ(damaged.body["detail"].get<std::string>().rfind("无法读取备份：无法解压：", 0), 0u)
      << damaged.raw;
  EXPECT_EQ(count("houses"), 6000);
}

// Rows arrive in batches of one statement: a failing row in the middle of
// one loads alone, a table carried twice keeps its last member, and a value
// that is no scalar is stored as its JSON text.
TEST_P(Backups, RestoredRowsGoInBatchesAndEachFailureIsNamed) {
  const ojson admin_row = ojson::parse(sql_rows("SELECT * FROM users WHERE username='admin'")[0].dump());
  ojson houses = ojson::array();
  // Ids are written as floats, as a real backup has them. Row i of the list, counted from 0, has
  // id i + 1.
  for (int i = 1; i <= 700; ++i) houses.push_back({{"id", static_cast<double>(i)}, {"building", "楼"}});
  houses[300]["id"] = 5.0;  // the id of row 4 again
  // This row has an extra column and a different column order from its neighbours. The values have
  // to be placed by name and not by position for the last two checks to hold.
  houses[650] = {{"address", "地址"}, {"id", 651.0}, {"building", {{"nested", true}}}};
  // Joined as text because a JSON object in memory keeps only one member of a name, and
  // village_groups has to appear twice.
  const std::string payload = "{\"tables\": {\"users\": " + ojson::array({admin_row}).dump() +
                              ", \"village_groups\": [{\"name\": \"一组\"}], \"houses\": " + houses.dump() +
                              ", \"village_groups\": [{\"name\": \"二组\"}, {\"name\": \"三组\"}]}}";
  put_file("tamsu_backup_batches.cbak", encrypt_backup_bytes(make_zip({{"p.json", payload}}), kPw));
  auto drill = svc().post("/api/backups/tamsu_backup_batches.cbak/verify", {{"password", kPw}}, admin_);
  ASSERT_EQ(drill.status, 200) << drill.raw;
  EXPECT_EQ(drill.body["table_count"], 3);
  // One user, 700 houses and the two groups of the second member. The group in the first one is
  // not counted.
  EXPECT_EQ(drill.body["total_rows"], 1 + 700 + 2);
  auto r = restore("tamsu_backup_batches.cbak", {{"backup_first", false}});
  ASSERT_EQ(r.status, 200) << r.raw;
  // Only the repeated id is lost. The rows sent in the same batch still load, and the failure is
  // named by its position, 300.
  EXPECT_EQ(r.body["restored"]["houses"], 699);
  EXPECT_EQ(r.body["failed_rows"]["houses"]["rows"], json({300}));
  EXPECT_EQ(r.body["restored"]["village_groups"], 2);
  EXPECT_EQ(count("houses"), 699);
  auto groups = sql_rows("SELECT name FROM village_groups ORDER BY name");
  ASSERT_EQ(groups.size(), 2u);
  // By code point 三 comes before 二, so this is the first of the two. 一组, from the earlier member,
  // is gone.
  EXPECT_EQ(groups[0]["name"], "三组");
  // An object has no column type to go into, so it is kept as compact JSON text, without spaces.
  EXPECT_EQ(sql_rows("SELECT building FROM houses WHERE id=651")[0]["building"], "{\"nested\":true}");
  EXPECT_EQ(sql_rows("SELECT address FROM houses WHERE id=651")[0]["address"], "地址");
}

TAMSU_ON_BOTH_ENGINES(Backups);

}  // namespace
}  // namespace tamsu::testing
