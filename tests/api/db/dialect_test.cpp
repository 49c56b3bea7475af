// The rewrite of MySQL-dialect statements into SQLite's, statement by statement.
#include "api/db/dialect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamsu::db {
namespace {

// Both texts are compared as exact strings, so blanks, line breaks and letter case in the expected
// form count. A rule that leaves a statement alone is tested by giving the same text twice.
struct RewriteCase {
  const char* what;
  std::string mysql;
  std::string sqlite;
};

// GoogleTest finds this through the argument's namespace and prints the label for a failing
// parameter. Without it the struct would be dumped as raw bytes.
std::ostream& operator<<(std::ostream& os, const RewriteCase& c) { return os << c.what; }

// The fixture holds no state. Each case runs as a test of its own, so one failing rewrite does not
// hide the others.
class AdaptSql : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(AdaptSql, RewritesToTheSqliteForm) {
  const auto& c = GetParam();
  // The rewriter is called directly first, so a wrong rule shows up apart from a fault in the
  // cached path.
  EXPECT_EQ(adapt_sql_uncached(c.mysql), c.sqlite);
  // Once from the statement text, once from the cache.
  EXPECT_EQ(adapt_sql(c.mysql), c.sqlite);
  // The same text goes in a second time and must come out unchanged, which would catch an entry
  // stored in a half-rewritten form.
  EXPECT_EQ(adapt_sql(c.mysql), c.sqlite);
}

// Cases are numbered by position, so one inserted in the middle renumbers the later ones. In the
// upserts the first listed column becomes the conflict target and VALUES(v) becomes excluded.v:
// columns (k, v) give ON CONFLICT(k). FIELD() becomes a CASE that counts from 1 and gives 0 for an
// unlisted value, as MySQL does. Forms the rules do not cover, such as FIELD over a call or SHOW
// COLUMNS with a stray quote, are expected back untouched, and a rewritten SHOW COLUMNS keeps its
// %s.
INSTANTIATE_TEST_SUITE_P(
    Rules, AdaptSql,
    ::testing::Values(
        // Column listing.
        RewriteCase{"show columns with like", "SHOW COLUMNS FROM households LIKE 'land_area'",
                    "SELECT name AS Field FROM pragma_table_info('households') WHERE name='land_area'"},
        RewriteCase{"show columns, back-quoted table, odd case and blanks",
                    "  show Columns  FROM\n`users` \n",
                    "SELECT name AS Field FROM pragma_table_info('users')"},
        RewriteCase{"show columns, lower-case like", "Show columns from `residents` like 'id_card'",
                    "SELECT name AS Field FROM pragma_table_info('residents') WHERE name='id_card'"},
        RewriteCase{"show columns with a quote in the table name is not rewritten",
                    "SHOW COLUMNS FROM users') UNION SELECT sql FROM sqlite_master --",
                    "SHOW COLUMNS FROM users') UNION SELECT sql FROM sqlite_master --"},
        RewriteCase{"show columns with a quote inside back-quotes is not rewritten",
                    "SHOW COLUMNS FROM `us'ers`", "SHOW COLUMNS FROM `us'ers`"},
        RewriteCase{"show columns with more after the like is not rewritten",
                    "SHOW COLUMNS FROM users LIKE 'x' OR '1'='1'",
                    "SHOW COLUMNS FROM users LIKE 'x' OR '1'='1'"},
        RewriteCase{"show columns is returned before the marker step", "SHOW COLUMNS FROM t LIKE '%s'",
                    "SELECT name AS Field FROM pragma_table_info('t') WHERE name='%s'"},

        // Upsert.
        RewriteCase{
            "upsert of a setting",
            "INSERT INTO app_settings(k, v) VALUES(%s, %s) ON DUPLICATE KEY UPDATE v=VALUES(v)",
            "INSERT INTO app_settings (k, v) VALUES (?, ?) ON CONFLICT(k) DO UPDATE SET v=excluded.v"},
        RewriteCase{
            "upsert across lines, back-quoted columns, trailing semicolon",
            "INSERT INTO app_settings (`k`,\n  `v`)\nVALUES (%s,\n %s)\n"
            "ON DUPLICATE KEY UPDATE\n  `v` = VALUES(`v`);\n",
            "INSERT INTO app_settings (k, v) VALUES (?,\n ?) ON CONFLICT(k) DO UPDATE SET `v`=excluded.`v`"},
        RewriteCase{"upsert in lower case with a plain assignment beside",
                    "insert into farm_plots(plot_no, area, edits) values(%s, %s, 0) "
                    "on duplicate key update area = values(area), edits = edits + 1",
                    "INSERT INTO farm_plots (plot_no, area, edits) VALUES (?, ?, 0) "
                    "ON CONFLICT(plot_no) DO UPDATE SET area=excluded.area, edits = edits + 1"},
        RewriteCase{
            "upsert with a call among the values and VALUES() inside an expression",
            "INSERT INTO totals (k, n) VALUES (%s, IFNULL(%s, 0)) ON DUPLICATE KEY UPDATE n = n + VALUES(n)",
            "INSERT INTO totals (k, n) VALUES (?, IFNULL(?, 0)) "
            "ON CONFLICT(k) DO UPDATE SET n = n + excluded.n"},
        RewriteCase{
            "upsert on a column named like a keyword",
            "INSERT INTO prefs (`key`, v) VALUES (%s, %s) ON DUPLICATE KEY UPDATE v=VALUES(v)",
            "INSERT INTO prefs (\"key\", v) VALUES (?, ?) ON CONFLICT(\"key\") DO UPDATE SET v=excluded.v"},

        // FIELD().
        RewriteCase{
            "field ordering", "ORDER BY FIELD(st,'正常','未登记','挂失','注销'), st",
            "ORDER BY (CASE st WHEN '正常' THEN 1 WHEN '未登记' THEN 2 WHEN '挂失' THEN 3 WHEN '注销' THEN 4 "
            "ELSE 0 END), st"},
        RewriteCase{"field in lower case", "order by field(relation,'户主') desc, id",
                    "order by (CASE relation WHEN '户主' THEN 1 ELSE 0 END) desc, id"},
        RewriteCase{"field with quoted commas", "ORDER BY FIELD( name , 'a,b', \"c,d\" )",
                    "ORDER BY (CASE name WHEN 'a,b' THEN 1 WHEN \"c,d\" THEN 2 ELSE 0 END)"},
        RewriteCase{"field with one argument is left", "SELECT FIELD(x) FROM t", "SELECT FIELD(x) FROM t"},
        RewriteCase{"field over a call is left", "ORDER BY FIELD(IFNULL(a,''),'x')",
                    "ORDER BY FIELD(IFNULL(a,''),'x')"},
        RewriteCase{"a name ending in field is not the function", "SELECT myfield(a, b)",
                    "SELECT myfield(a, b)"},

        // MySQL functions.
        RewriteCase{"insert ignore", "INSERT IGNORE INTO grid_buildings(grid_id, building) VALUES(%s,%s)",
                    "INSERT OR IGNORE INTO grid_buildings(grid_id, building) VALUES(?,?)"},
        RewriteCase{"insert ignore over blanks, any case", "insert \n  Ignore into t(a) values(%s)",
                    "INSERT OR IGNORE into t(a) values(?)"},
        RewriteCase{"char_length", "WHERE CHAR_LENGTH(id_card) = 18 AND char_length(name) > 1",
                    "WHERE length(id_card) = 18 AND length(name) > 1"},
        RewriteCase{"cast to unsigned", "ORDER BY CAST(vg.name AS UNSIGNED), vg.id",
                    "ORDER BY CAST(vg.name AS INTEGER), vg.id"},
        RewriteCase{"cast to unsigned in lower case", "select cast( a.no  as unsigned ) from a",
                    "select CAST( a.no AS INTEGER) from a"},
        RewriteCase{"cast over a call is left for SQLite", "ORDER BY CAST(IFNULL(vg.name,'') AS UNSIGNED)",
                    "ORDER BY CAST(IFNULL(vg.name,'') AS UNSIGNED)"},
        RewriteCase{"cast to another type is left", "SELECT CAST(a AS CHAR)", "SELECT CAST(a AS CHAR)"},

        // GROUP_CONCAT.
        RewriteCase{"group_concat with order and separator",
                    "SELECT GROUP_CONCAT(planter_name ORDER BY id SEPARATOR '、') FROM farm_plots",
                    "SELECT GROUP_CONCAT(planter_name, '、') FROM farm_plots"},
        RewriteCase{"distinct group_concat beside a separator elsewhere",
                    "SELECT GROUP_CONCAT(DISTINCT name), GROUP_CONCAT(g SEPARATOR ';') FROM t",
                    "SELECT GROUP_CONCAT(DISTINCT name), GROUP_CONCAT(g, ';') FROM t"},
        RewriteCase{"distinct group_concat with a separator drops distinct",
                    "GROUP_CONCAT(DISTINCT g ORDER BY g SEPARATOR '、')", "GROUP_CONCAT(g, '、')"},
        RewriteCase{"group_concat with order only", "SELECT group_concat(name order by id) FROM t",
                    "SELECT GROUP_CONCAT(name, ',') FROM t"},
        RewriteCase{"distinct group_concat with order only keeps distinct",
                    "SELECT GROUP_CONCAT(DISTINCT name ORDER BY name) FROM t",
                    "SELECT GROUP_CONCAT(DISTINCT name) FROM t"},
        RewriteCase{"group_concat without separator or order is left",
                    "SELECT GROUP_CONCAT(DISTINCT name), GROUP_CONCAT(id) FROM t ORDER BY id",
                    "SELECT GROUP_CONCAT(DISTINCT name), GROUP_CONCAT(id) FROM t ORDER BY id"},
        RewriteCase{"group_concat over a call, with an escaped quote in the separator",
                    "SELECT GROUP_CONCAT(CONCAT(a, '-', b) ORDER BY id SEPARATOR '\\'') FROM t",
                    "SELECT GROUP_CONCAT(CONCAT(a, '-', b), '''') FROM t"},
        RewriteCase{"group_concat with a parenthesis as its separator",
                    "SELECT GROUP_CONCAT(name SEPARATOR ')') FROM t",
                    "SELECT GROUP_CONCAT(name, ')') FROM t"},

        // Markers and everything else.
        RewriteCase{"markers",
                    "SELECT id FROM residents WHERE name LIKE %s AND (%s IS NULL) LIMIT %s OFFSET %s",
                    "SELECT id FROM residents WHERE name LIKE ? AND (? IS NULL) LIMIT ? OFFSET ?"},
        RewriteCase{
            "several rules in one statement",
            "SELECT h.id, GROUP_CONCAT(r.name ORDER BY FIELD(r.relation,'户主') DESC SEPARATOR '/') AS names "
            "FROM households h JOIN residents r ON r.household_id=h.id WHERE CHAR_LENGTH(h.no)>%s "
            "GROUP BY h.id",
            "SELECT h.id, GROUP_CONCAT(r.name, '/') AS names "
            "FROM households h JOIN residents r ON r.household_id=h.id WHERE length(h.no)>? GROUP BY h.id"}));

// The reading of MySQL text that the rewrites and the schema bootstrap share.
TEST(SqlText, QuotedTextCommentsGroupsAndLists) {
  using namespace sql_text;
  // Its meaning depends on the function: quoted_end, comment_end and closing_paren return it when
  // the end is not found, while unclosed_from returns it when nothing is left open.
  const auto npos = std::string_view::npos;
  struct Quoted {
    std::string text;
    // Offset just past the closing quote: in 'a' b the quotes stand at 0 and 2, so the end is 3.
    std::size_t end;
  };
  // A doubled quote and a backslash both keep single-quoted text open. Inside back-quotes only
  // doubling does: in the fifth case the backslash at 2 is an ordinary character, the back-quote
  // at 3 closes, and the end is 4.
  for (const Quoted& c : std::vector<Quoted>{{"'a' b", 3},
                                             {"'it''s' x", 7},
                                             {"'a\\'b' x", 6},
                                             {"\"a\\\"\" x", 5},
                                             {"`a\\` x", 4},
                                             {"`a``b` x", 6},
                                             {"'never", npos}})
    EXPECT_EQ(quoted_end(c.text, 0), c.end) << c.text;

  // A line comment ends at its newline, not past it: the seven characters of "-- note" fill 0 to 6
  // and the newline is at 7.
  EXPECT_EQ(comment_end("-- note\nx", 0), 7u);
  // A tab after the dashes will do as well as a space, and a comment with no newline ends where
  // the text ends.
  EXPECT_EQ(comment_end("--\tnote", 0), 7u);
  // Getting the start offset back means that no comment begins there. MySQL wants a blank after
  // the two dashes.
  EXPECT_EQ(comment_end("--1", 0), 0u);  // minus minus one
  EXPECT_EQ(comment_end("# note\nx", 0), 6u);
  // A block comment ends past its closing mark, unlike a line comment, which stops before the
  // newline.
  EXPECT_EQ(comment_end("/* a */ x", 0), 7u);
  // A block comment must be closed, so running out of text gives npos here, where a line comment
  // would simply end.
  EXPECT_EQ(comment_end("/* a", 0), npos);
  EXPECT_EQ(comment_end("a/b", 1), 1u);

  EXPECT_EQ(unclosed_from("a 'b' c"), npos);
  // The answer is where the open quote starts, even if lines follow it. A caller reading line by
  // line can tell from this that the statement goes on.
  EXPECT_EQ(unclosed_from("a 'b\n c"), 2u);
  // The apostrophe belongs to the comment and opens nothing.
  EXPECT_EQ(unclosed_from("x -- it's\ny"), npos);
  // The open comment at 2 is reported, not the apostrophe inside it.
  EXPECT_EQ(unclosed_from("x /* it's"), 2u);
  // The scan starts at 5, behind the closed 'a', but the result still counts from the start of the
  // text.
  EXPECT_EQ(unclosed_from("x 'a' `b", 5), 6u);

  // The result is the offset of the matching parenthesis itself. The one at 6 closes the inner
  // group and the one at 10 is quoted, which leaves 12.
  EXPECT_EQ(closing_paren("(a, (b), ')') x", 0), 12u);
  // The only closing parenthesis is inside back-quotes, so the group stays open.
  EXPECT_EQ(closing_paren("(a, `)` ", 0), npos);
  // Only commas outside parentheses and quotes separate. Blanks around the pieces are kept, and a
  // comma at the end yields an empty last piece.
  EXPECT_EQ(split_top_level("a, f(b, c), 'd,e', `f,g`,"),
            (std::vector<std::string_view>{"a", " f(b, c)", " 'd,e'", " `f,g`", ""}));

  // The match ignores letter case but needs a whole word at the given offset.
  EXPECT_TRUE(keyword_at("x Select y", 2, "SELECT"));
  // The letter before the offset makes this the tail of a longer name.
  EXPECT_FALSE(keyword_at("xselect y", 1, "SELECT"));
  // An underscore after the word continues the name.
  EXPECT_FALSE(keyword_at("select_y", 0, "SELECT"));
  // A dollar sign counts as part of a name too, as in MySQL identifiers.
  EXPECT_FALSE(keyword_at("$select", 1, "SELECT"));
  // The two characters take three bytes each in UTF-8, so the word starts at byte 6. The non-ASCII
  // byte before it counts as part of a name.
  EXPECT_FALSE(keyword_at("选择select", 6, "SELECT"));
}

}  // namespace
}  // namespace tamsu::db
