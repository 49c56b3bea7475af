// The whole answers of the analyses and of the registry lists over one fixed
// township, on both engines, against the answers recorded under
// tests/fixtures/analysis_answers/. The township is the generator's
// (seeded, with its slips) plus a handful of awkward records, and the
// service's clock is held at one moment, so an answer changes only when the
// code that computes it does: a faster way of computing a figure must give
// the same figure.
//
// Recording (after a change of what an answer should say, never to make a
// failing case pass unexamined): TAMSU_RECORD_ANSWERS=1 writes the files
// instead of comparing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/shared/tokens.h"
#include "api/util/clock.h"
#include "api/util/xlsx_reader.h"
#include "bench/registry_data.h"
#include "tests/helpers/service_test.h"

namespace tamsu::household_ops {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// The three texts belong together: kToday is the date part of kNow, and kEntered lies sixteen days
// earlier in the same month. They use the year-first form, so comparing them as text also orders
// them by time. Moving one of them shifts ages, months and open periods in the recorded answers.
constexpr const char* kNow = "2025-06-18 10:30:00";
constexpr const char* kToday = "2025-06-18";
constexpr const char* kEntered = "2025-06-02 08:00:00";

// ---- the township --------------------------------------------------------------

class SqliteFile {
 public:
  explicit SqliteFile(const fs::path& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path.string());
  }
  ~SqliteFile() { sqlite3_close(db_); }
  // The object owns the raw handle and closes it in its destructor, so a copy would close the same
  // handle a second time.
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // SQLite allocates the error text itself. It is copied into a string first because
      // sqlite3_free ends its life before the exception is built.
      const std::string message = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(sql + ": " + message);
    }
  }
  // Column names and rows of a query, values as the file holds them.
  std::pair<std::vector<std::string>, std::vector<db::Params>> rows(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    std::vector<std::string> names;
    for (int i = 0; i < sqlite3_column_count(st); ++i) names.emplace_back(sqlite3_column_name(st, i));
    std::vector<db::Params> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      db::Params& row = out.emplace_back();
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        // SQLite keeps a type with each value, not with each column, so the type is asked for
        // again in every row. A column may give an integer in one row and a null in the next.
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_INTEGER:
            row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(st, i)));
            break;
          case SQLITE_FLOAT:
            row.emplace_back(sqlite3_column_double(st, i));
            break;
          case SQLITE_NULL:
            row.emplace_back(nullptr);
            break;
          default:
            // The length comes from sqlite3_column_bytes and not from a search for the closing
            // zero, so text with a zero byte inside keeps its whole length. Blobs take this branch
            // too.
            row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                         static_cast<std::size_t>(sqlite3_column_bytes(st, i))));
        }
      }
    }
    sqlite3_finalize(st);
    return {names, out};
  }
  // Gives the first column of every row. That column must hold text, as get<std::string> throws on
  // a number or a null.
  std::vector<std::string> texts(const std::string& sql) {
    std::vector<std::string> out;
    for (const auto& row : rows(sql).second) out.push_back(row.at(0).get<std::string>());
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// What the generator leaves to the database's own clock (the time it ran)
// is given a day before the held one instead, spread over the last year and
// a bit so that every month of the figures has some.
void settle_timestamps(SqliteFile& f) {
  for (const std::string& table :
       f.texts("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"))
    for (const char* column : {"created_at", "updated_at"}) {
      bool has = false;
      for (const auto& row : f.rows("PRAGMA table_info(" + table + ")").second)
        if (row.at(1) == column) has = true;
      if (!has) continue;
      // Only times later than the held moment are moved; dates the generator chose itself stay.
      // The offset depends on the id alone, so each run gives the same time: id 100 goes back 3700
      // % 430 = 260 days and 100 minutes, to 2024-10-01 08:50:00. As 37 and 430 share no factor,
      // 430 ids in a row get 430 different day offsets. A table with one of these columns must
      // also have an id, or the statement fails.
      f.exec("UPDATE " + table + " SET " + column + " = datetime('" + kNow +
             "', '-' || ((id * 37) % 430) || " + "' days', '-' || (id % 600) || ' minutes') WHERE " + column +
             " > '" + kNow + "'");
    }
}

// The rows of every table the generator filled, into the service's database
// (its own first administrator stays).
void copy_township(SqliteFile& f, const db::Opener& open) {
  // The four named tables are left as the service's own database has them. The rest are copied in
  // name order, not parents first: grid_staff, whose user_id names a user, comes before users.
  const auto tables = f.texts(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
      "AND name NOT IN ('schema_migrations', 'registry_stamp', 'table_stamps', 'app_settings') ORDER BY name");
  for (const std::string& table : tables) {
    // Ids travel with the rows, so links between the tables still hold after the copy.
    auto [names, rows] = f.rows("SELECT * FROM " + table + (table == "users" ? " WHERE id > 1" : ""));
    if (rows.empty()) continue;
    db::write(open, [&](db::Connection& c) {
      // Only the columns both schemas have.
      auto probe = c.cursor();
      // A query that can return no row still describes its columns, which gives the target's
      // column names without asking either engine's catalogue.
      probe->execute("SELECT * FROM " + table + " WHERE 1 = 0");
      const std::vector<std::string> target = probe->description;
      probe.reset();
      // keep holds positions in the source row, so names, marks and values stay in one order. With
      // source columns id, old and name, and a target without old, keep is {0, 2}, cols is "id,
      // name" and marks is "%s, %s".
      std::vector<std::size_t> keep;
      std::string cols, marks;
      for (std::size_t i = 0; i < names.size(); ++i) {
        // A column the target lacks is dropped here. One that only the target has is not named in
        // the insert and so takes its default.
        if (std::find(target.begin(), target.end(), names[i]) == target.end()) continue;
        keep.push_back(i);
        cols += (cols.empty() ? "" : ", ") + names[i];
        marks += marks.empty() ? "%s" : ", %s";
      }
      std::vector<db::Params> values;
      for (const auto& row : rows) {
        db::Params& v = values.emplace_back();
        for (std::size_t i : keep) v.push_back(row[i]);
      }
      c.cursor()->executemany("INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")", values);
    });
  }
}

// ---- the answers ---------------------------------------------------------------

// A workbook's sheets as JSON: each row's cells by kind and value.
json workbook_json(const std::string& bytes) {
  const xlsx::Reader book(bytes);
  json sheets = json::array();
  for (std::size_t i = 0; i < book.sheets().size(); ++i) {
    const xlsx::Sheet sheet = book.read_sheet(i);
    json rows = json::array();
    for (std::size_t r = 0; r < sheet.row_count(); ++r) {
      json cells = json::array();
      // A number gets the prefix "n:", so the number 12 ("n:12") and the text "12" differ in the
      // record. Without it a figure that turned into text in the workbook would pass unnoticed.
      for (const auto& cell : sheet.row(r))
        cells.push_back(cell.type == xlsx::CellType::Number ? "n:" + cell.value : cell.value);
      rows.push_back(std::move(cells));
    }
    sheets.push_back({{"name", sheet.name()}, {"rows", std::move(rows)}});
  }
  return sheets;
}

// One request and its record: name becomes the file name of the recorded answer, who is a key of
// tokens_, and workbook says that the reply is a spreadsheet to unpack and not JSON.
struct Case {
  const char* name;
  const char* path;
  const char* who;  // "admin", "viewer", "staff" (a grid's member) or "clerk" (a staff member of no grid)
  bool workbook = false;
};

// Names must be unique, since two cases of one name would share a file. The deep pages lean on the
// size of the township: page 16 of 100 starts at resident 1501, which is reached only because
// add_awkward_records puts 460 people on top of the 1100 asked of the generator. A new case fails
// until its answer has been recorded.
const Case kCases[] = {
    {"stats", "/api/stats", "admin"},
    {"dashboard", "/api/dashboard", "admin"},
    {"screen", "/api/screen", "admin"},
    {"workbench_admin", "/api/workbench", "admin"},
    {"workbench_grid_member", "/api/workbench", "staff"},
    {"workbench_viewer", "/api/workbench", "viewer"},
    {"workbench_offline", "/api/workbench?online=false", "clerk"},
    {"todos", "/api/todos", "clerk"},
    {"checkup_admin", "/api/quality/checkup", "admin"},
    {"checkup_viewer", "/api/quality/checkup", "viewer"},
    {"duplicates_admin", "/api/quality/duplicates", "admin"},
    {"duplicates_viewer", "/api/quality/duplicates", "viewer"},
    {"population_year_by_building", "/api/reports/population", "admin", true},
    {"population_quarter_by_grid", "/api/reports/population?period=quarter&quarter=1&group_by=grid", "admin",
     true},
    {"population_last_year", "/api/reports/population?year=2024&group_by=grid", "admin", true},
    {"special_all", "/api/reports/special", "admin", true},
    {"special_veterans_viewer", "/api/reports/special?kind=veterans", "viewer", true},
    {"residents_first_page", "/api/residents", "admin"},
    {"residents_deep_page", "/api/residents?page=48&page_size=20", "admin"},
    {"residents_last_page", "/api/residents?page=16&page_size=100", "admin"},
    {"residents_women_deep", "/api/residents?gender=%E5%A5%B3&page=5&page_size=50", "admin"},
    {"residents_search", "/api/residents?q=%E7%8E%8B&page=2", "viewer"},
    {"residents_group_deep", "/api/residents?group_id=3&page=4&page_size=30", "admin"},
    {"residents_ungrouped", "/api/residents?group_id=none&page=2&page_size=10", "admin"},
    {"residents_deceased", "/api/residents?life_status=%E5%8E%BB%E4%B8%96&page=2&page_size=10", "admin"},
    {"households_first_page", "/api/households", "admin"},
    {"households_deep_page", "/api/households?page=14&page_size=20", "admin"},
    {"households_group_deep", "/api/households?group_id=2&page=3&page_size=15", "admin"},
    {"households_search", "/api/households?q=%E6%9D%91&page=2&page_size=10", "admin"},
};

// Both engines give the same answers, so one record serves them.
fs::path answers_dir() { return fs::path(TAMSU_TEST_FIXTURES) / "analysis_answers"; }

// SetUp generates the township into a SQLite file, settles its times, copies it into the service's
// database, adds the awkward records and makes a token for each role. The test then sends all the
// cases to that one service, so the costly build happens once per engine. The cases only read,
// which lets them share the data.
class AnalysisAnswers : public testing::ServiceTest {
 protected:
  void SetUp() override {
    // The clock is held before the service is set up, so that whatever the setup reads from it is
    // already the held moment.
    clock::hold_for_tests(std::string(kNow));
    ServiceTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be asked for here
    // before any use of the service.
    if (IsSkipped()) return;
    // Declared before the SqliteFile below and therefore destroyed after it: the database is
    // closed before its directory object goes.
    testing::TempDir dir;
    bench::RegistryOptions options;
    options.households = 300;
    options.residents = 1100;
    options.groups = 7;
    // The seed, the counts and the shares together decide every generated row. Changing any of
    // them changes the answers and calls for a new recording.
    options.seed = 20250618;
    options.today = kToday;
    options.recycle_bin_share = 0.01;
    options.slips = true;
    bench::generate_registry(dir.path() / "town.db", options);
    SqliteFile town(dir.path() / "town.db");
    // This must come before the copy: it uses SQLite's own datetime(), and doing it in the file
    // gives both engines the same times.
    settle_timestamps(town);
    copy_township(town, svc().db());
    // The copy comes first because this step looks up a household in a grid's building and goes
    // through all the party members, the generated ones included.
    add_awkward_records();
    tokens_["admin"] = admin_;
    tokens_["viewer"] =
        auth::create_token(svc().add_user("golden_viewer", "viewer"), "golden_viewer", "viewer");
    // No grid_staff row is added for this user, which is what sets "clerk" apart from "staff"
    // although both tokens carry the role staff.
    tokens_["clerk"] = auth::create_token(svc().add_user("golden_clerk", "staff"), "golden_clerk", "staff");
    // The lowest user id is taken, so every run on either engine asks as the same grid member.
    const auto member = sql_rows(
        "SELECT u.id, u.username FROM users u JOIN grid_staff s ON s.user_id = u.id ORDER BY u.id LIMIT 1");
    ASSERT_EQ(member.size(), 1u);
    tokens_["staff"] = auth::create_token(member[0]["id"].get<std::int64_t>(),
                                          member[0]["username"].get<std::string>(), "staff");
  }
  // Without this, tests that run later in the same process would still read the held moment.
  void TearDown() override { clock::hold_for_tests(std::nullopt); }

  // Records a registry gathers that the generator does not write: numbers
  // with blanks, small letters and wrong check characters, old 15-digit
  // numbers, names with wide spaces, people without a household or without a
  // number (more than a check lists), archive rows linked to nobody, flags
  // without their details, heads that disagree with their household.
  void add_awkward_records() {
    // Both times are given outright in these helpers. Left to the database's own clock they would
    // differ from run to run and so would the answers.
    const auto house = [&](const std::string& building, const std::string& address) {
      return insert("houses", {{"building", building},
                               {"address", address},
                               {"room_no", "1"},
                               {"created_at", kEntered},
                               {"updated_at", kEntered}});
    };
    const auto household = [&](json house_id, const std::string& no, const std::string& head, json extra) {
      json row = {{"house_id", house_id}, {"household_no", no},     {"head_name", head},
                  {"group_id", 2},        {"created_at", kEntered}, {"updated_at", kEntered}};
      // The fields of extra win over the defaults above. A call with nothing to change passes
      // nullptr, which is not an object and leaves the row as it is.
      if (extra.is_object()) row.update(extra);
      return insert("households", row);
    };
    const auto resident = [&](json household_id, const std::string& name, const std::string& id_card,
                              json extra) {
      // Someone given no relation or gender is thus a female head of household, and the calls
      // below lean on that. life_status is not set here, so it takes the column's default unless
      // extra names it.
      json row = {
          {"household_id", household_id}, {"name", name},           {"id_card", id_card},    {"gender", "女"},
          {"relation", "户主"},           {"created_at", kEntered}, {"updated_at", kEntered}};
      if (extra.is_object()) row.update(extra);
      return insert("residents", row);
    };
    const std::int64_t lane = house("九号楼", "青石巷9号");
    const std::int64_t shed = house("", "棚");
    const std::int64_t h1 = household(lane, "Q-001", "王　芳", nullptr);
    const std::int64_t h2 = household(lane, "Q-002", "赵六", {{"is_separated", 1}, {"actual_address", ""}});
    const std::int64_t h3 = household(shed, "Q-003", "孙七", {{"is_vacant", 1}});
    const std::int64_t h4 = household(lane, "Q-004", "钱八", nullptr);
    const std::int64_t binned = household(lane, "Q-005", "周九", {{"deleted_at", "2025-05-01 09:00:00"}});

    // These four carry one number in different spellings. The second adds a blank and a small x;
    // the last two have the 15-digit form, which is the 18-digit one without the century "19" and
    // the last character. Their names differ only in blanks, apart from the fourth, whose phone
    // equals the third's once its blanks are gone.
    resident(h1, "王芳", "43010219800101123X", {{"birth_date", "1980-01-01"}});
    resident(h1, "王　芳", "430102 19800101123x", {{"relation", "女儿"}, {"birth_date", "1980-01-01"}});
    resident(h2, "王 芳", "430102800101123", {{"birth_date", nullptr}, {"phone", "13900001234"}});
    resident(h2, "李四", "430102800101123",
             {{"relation", "之子"}, {"gender", "男"}, {"phone", "139 0000 1234"}});
    // The number gives 2005-06-18 as the date of birth, so he turns twenty on the held day itself:
    // an edge for any age limit.
    const std::int64_t son =
        resident(h4, "李四", "430102200506180011", {{"relation", "子"}, {"gender", "男"}, {"phone", "1234"}});
    // The number has 16 characters, neither of the two valid lengths, and the birth date is the
    // day after the held one. Her relation stays the default head, while the household names
    // someone else.
    const std::int64_t head = resident(h4, "周八", "4301022005061900", {{"birth_date", "2025-06-19"}});
    resident(h4, "吴九", "430102190001010010",
             {{"relation", "妻"}, {"gender", "其他"}, {"life_status", "外出"}});
    // The number says 29 February 1945, a day that did not exist; the birth date field says 29
    // February 1944, which did.
    resident(h4, "郑十", "430102194502290015",
             {{"relation", "父"}, {"gender", ""}, {"birth_date", "1944-02-29"}});
    resident(h3, "孙七", "430102199912310012", {{"life_status", "去世"}, {"death_date", nullptr}});
    // The household is in the recycle bin but this resident is not.
    resident(binned, "周九", "430102197001010017", nullptr);
    resident(nullptr, "流动人员", "", {{"relation", ""}});
    // A second living head, a link that contradicts the relations to the
    // head, a household whose living members have no head.
    resident(h4, "钱八", "430102196001010016", {{"gender", "男"}, {"birth_date", "1960-01-01"}});
    insert("resident_links",
           {{"household_id", h4}, {"resident_id", head}, {"related_id", son}, {"relation", "母"}});
    const std::int64_t h6 = household(shed, "Q-006", "冯一", nullptr);
    resident(h6, "冯二", "430102201001010013", {{"relation", "子"}, {"gender", "男"}});
    // Deaths this month, dated and registered only.
    resident(h6, "冯一", "430102193001010018",
             {{"life_status", "去世"}, {"death_date", "2025-06-10"}, {"gender", "男"}});
    // With no death date on the row, only the log entry below ties this death to a month.
    const std::int64_t undated = resident(h2, "赵老", "430102192801010012", {{"life_status", "去世"}});
    insert("change_logs", {{"entity_type", "resident"},
                           {"entity_id", undated},
                           {"action", "decease"},
                           {"field_name", "life_status"},
                           {"created_at", "2025-06-05 10:00:00"}});
    // Open disputes, one of them in a grid's building.
    const auto grid_household = sql_rows(
        "SELECT h.id FROM households h JOIN houses ho ON ho.id = h.house_id JOIN grid_buildings gb "
        "ON gb.building = ho.building ORDER BY h.id LIMIT 1");
    ASSERT_EQ(grid_household.size(), 1u);
    insert("disputes", {{"title", "宅基地纠纷"},
                        {"status", "待处理"},
                        {"household_id", grid_household[0]["id"]},
                        {"occur_date", "2025-06-01"},
                        {"created_at", kEntered},
                        {"updated_at", kEntered}});
    insert("disputes", {{"title", ""},
                        {"status", "处理中"},
                        {"household_id", h1},
                        {"occur_date", nullptr},
                        {"created_at", kEntered},
                        {"updated_at", kEntered}});
    // Has the same number as the first resident but was put in the recycle bin on 1 June.
    resident(h1, "删除者", "43010219800101123X",
             {{"relation", "子"}, {"deleted_at", "2025-06-01 10:00:00"}, {"birth_date", "1980-01-01"}});

    // More of two kinds than the check-up and the duplicate finder list.
    db::write(svc().db(), [&](db::Connection& c) {
      std::vector<db::Params> rows;
      // Each round adds two people with the same name, no number and different phones, 460 in all.
      // Round 7 gives the name ending in 1007 twice, entered on 2025-02-17 and on 2025-06-08. The
      // early dates spread over January to June, the late ones over the first nine days of June.
      for (int i = 0; i < 230; ++i) {
        const std::string n = std::to_string(1000 + i);
        const std::string early =
            "2025-0" + std::to_string(1 + i % 6) + "-1" + std::to_string(i % 10) + " 12:00:00";
        const std::string late = "2025-06-0" + std::to_string(1 + i % 9) + " 12:00:00";
        rows.push_back({"无户" + n, "", "1380000" + n, "男", "", early, early});
        rows.push_back({"无户" + n, "", "1379999" + n, "男", "", late, late});
      }
      c.cursor()->executemany(
          "INSERT INTO residents (name, id_card, phone, gender, relation, created_at, updated_at) "
          "VALUES (%s, %s, %s, %s, %s, %s, %s)",
          rows);
    });

    // Having no link is written in two ways here, as a null and as 0, so that both are put to the
    // analyses.
    insert("veterans", {{"name", "未关联老兵"}, {"resident_id", nullptr}, {"id_card", "430102195001011234"}});
    insert("party_members", {{"name", "未关联党员"}, {"resident_id", 0}, {"party_status", "预备"}});
    insert("disabled_persons", {{"name", "未关联残疾人"}, {"resident_id", nullptr}});
    insert("dibao_households", {{"head_name", "未关联低保"}, {"household_id", nullptr}});
    insert("tekun_households", {{"head_name", "未关联特困"}, {"household_id", 0}});
    const std::int64_t branch = insert("party_branches", {{"name", "第一支部"}, {"sort_order", 1}});
    // Members whose id divides by 3 join the branch and the others stay without one, so the
    // figures see both. The unlinked member added above takes part as well.
    for (const auto& member : sql_rows("SELECT id FROM party_members ORDER BY id"))
      if (member["id"].get<std::int64_t>() % 3 == 0)
        sql_exec("UPDATE party_members SET party_branch_id = %s WHERE id = %s", {branch, member["id"]});
  }

  // A wrong status is noted with EXPECT because ASSERT cannot be used in a function that returns a
  // value. For a workbook the download header is kept beside the sheets, so a changed file name
  // shows up as a difference too.
  json answer(const Case& k) {
    const auto r = svc().get(k.path, tokens_.at(k.who));
    EXPECT_EQ(r.status, 200) << k.path << ": " << r.raw.substr(0, 300);
    if (!k.workbook) return r.body;
    return json{{"file", r.headers.count("content-disposition") ? r.headers.at("content-disposition") : ""},
                {"sheets", workbook_json(r.raw)}};
  }

  // Bearer tokens by the role names used in Case::who. A name missing here makes at() throw.
  std::map<std::string, std::string> tokens_;
};

TEST_P(AnalysisAnswers, EqualTheRecordedAnswers) {
  const fs::path dir = answers_dir();
  // Any value switches recording on, even "0" or an empty one; the variable must be unset to
  // compare.
  const bool record = std::getenv("TAMSU_RECORD_ANSWERS") != nullptr;
  if (record) fs::create_directories(dir);
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    const json got = answer(k);
    const fs::path file = dir / (std::string(k.name) + ".json");
    if (record) {
      // Each engine writes the same file, the later one over the earlier, so only a comparing run
      // afterwards shows that both agree. Object keys come out sorted and each value on its own
      // line, which keeps changes to the files easy to read.
      std::ofstream(file) << got.dump(1) << '\n';
      continue;
    }
    std::ifstream in(file);
    // A missing record ends the test at once, while a differing answer further down is noted and
    // the remaining cases still run.
    ASSERT_TRUE(in) << "no recorded answer " << file;
    std::stringstream text;
    text << in.rdbuf();
    const json want = json::parse(text.str());
    // Compared as JSON values and not as text, so spacing does not matter and 3 equals 3.0.
    if (want == got) continue;
    // The first few differences, as JSON Patch operations from the record.
    json ops = json::diff(want, got);
    if (ops.size() > 8) ops.erase(ops.begin() + 8, ops.end());
    ADD_FAILURE() << k.path << " differs from " << file << ":\n" << ops.dump(1).substr(0, 4000);
  }
}

TAMSU_ON_BOTH_ENGINES(AnalysisAnswers);

}  // namespace
}  // namespace tamsu::household_ops
