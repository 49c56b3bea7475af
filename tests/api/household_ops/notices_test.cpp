// Notices: drafts and pinning, who sees drafts, search and paging, and the
// upkeep with its log, on both database engines.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/api/household_ops/office_fixture.h"

namespace tamsu::household_ops {
namespace {

using json = nlohmann::json;
using tamsu::testing::query_encode;

// Creates notices through the API and checks what different users get back from the list, then
// follows one notice through update and deletion. The two helpers keep the tests short: add_notice
// returns the new id, and titles reduces a list answer to its titles in order. Most checks compare
// such lists, so the order in which a test creates its notices is part of the expected result. The
// last test also compares the log entries that its changes leave.
class NoticesTest : public OfficeTest {
 protected:
  std::int64_t add_notice(const json& body) { return create_id("/api/notices", body); }

  std::vector<std::string> titles(const std::string& query, const std::string& token) {
    return listed("/api/notices" + query, token);
  }
};

TEST_P(NoticesTest, PinnedFirstThenNewestWithTheirAuthor) {
  // The pinned notice is created first, so plain newest-first order would put it last. Pinning
  // must lift it above 新闻 and 医保缴费, while the later 置顶二 still comes before it.
  const std::int64_t old_pin =
      add_notice({{"title", " 防汛通知 "}, {"content", "今晚值班"}, {"is_pinned", true}});
  add_notice({{"title", "医保缴费"}, {"content", "截止本月底，100% 参保"}});
  add_notice({{"title", "草稿一"}, {"status", 0}});
  add_notice({{"title", "新闻"}, {"status", 7}});  // any status but 0 publishes
  add_notice({{"title", "置顶二"}, {"is_pinned", "1"}});

  EXPECT_EQ(titles("", admin_), (std::vector<std::string>{"置顶二", "防汛通知", "新闻", "医保缴费"}));
  auto r = svc().get("/api/notices", admin_);
  // The draft is left out of the total as well as the items: five notices were created and four
  // are counted.
  EXPECT_EQ(r.body["total"], 4);
  const json& pinned = r.body["items"][1];
  EXPECT_EQ(pinned["id"], old_pin);
  EXPECT_EQ(pinned["title"], "防汛通知");  // stored trimmed
  EXPECT_EQ(pinned["content"], "今晚值班");
  EXPECT_EQ(pinned["is_pinned"], 1);
  EXPECT_EQ(pinned["status"], 1);
  EXPECT_EQ(pinned["author_username"], "admin");
  EXPECT_TRUE(pinned.contains("author_name"));
  EXPECT_EQ(pinned["user_id"], 1);
  EXPECT_TRUE(std::regex_match(pinned["created_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
  EXPECT_EQ(r.body["items"][2]["status"], 1);
  EXPECT_EQ(r.body["items"][3]["content"], "截止本月底，100% 参保");

  struct Case {
    std::string query;
    std::vector<std::string> titles;
  };
  // The percent sign and underscore are wildcards in SQL LIKE. Unescaped, "_" would match every
  // notice here, so the empty result shows that it is taken literally. With four published notices
  // and a page size of 2, page 3 is empty and not an error. A draft, when asked for, stands by its
  // age: 草稿一 falls between 新闻 and 医保缴费.
  const std::vector<Case> cases = {
      {"?q=" + query_encode(" 值班 "), {"防汛通知"}},  // in the content, trimmed
      {"?q=" + query_encode("医保"), {"医保缴费"}},
      {"?q=%25", {"医保缴费"}},  // a percent sign, literally
      {"?q=_", {}},
      {"?page_size=2", {"置顶二", "防汛通知"}},
      {"?page_size=2&page=2", {"新闻", "医保缴费"}},
      {"?page=3&page_size=2", {}},
      {"?include_draft=true", {"置顶二", "防汛通知", "新闻", "草稿一", "医保缴费"}},
      {"?include_draft=true&q=" + query_encode("草稿"), {"草稿一"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(titles(c.query, admin_), c.titles);
  }
  for (const char* bad : {"?page_size=101", "?page_size=0", "?page=0", "?include_draft=maybe"})
    EXPECT_EQ(svc().get(std::string("/api/notices") + bad, admin_).status, 422) << bad;
}

TEST_P(NoticesTest, DraftsAreForWritersOnly) {
  add_notice({{"title", "已发布"}});
  add_notice({{"title", "草稿"}, {"status", 0}});
  const std::vector<std::string> all = {"草稿", "已发布"};
  const std::vector<std::string> published = {"已发布"};
  EXPECT_EQ(titles("?include_draft=true", svc().token_for("staff")), all);
  // A viewer who asks for drafts is not refused; the request is answered as if the flag had not
  // been sent. Staff see drafts only when they ask for them.
  EXPECT_EQ(titles("?include_draft=true", svc().token_for("viewer")), published);
  EXPECT_EQ(titles("", svc().token_for("staff")), published);
  auto viewer = svc().get("/api/notices?include_draft=1", svc().token_for("viewer"));
  EXPECT_EQ(viewer.body["total"], 1);
}

TEST_P(NoticesTest, UpkeepChecksTheTitleAndLogs) {
  // A title of spaces passes as a text and fails once trimmed, with 400 and a message. An absent
  // or overlong title is refused earlier, with 422.
  auto blank = svc().post("/api/notices", {{"title", "   "}}, admin_);
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(blank.body["detail"], "标题不能为空");
  EXPECT_EQ(svc().post("/api/notices", {{"content", "x"}}, admin_).status, 422);
  EXPECT_EQ(svc().post("/api/notices", {{"title", std::string(201, 'x')}}, admin_).status, 422);
  EXPECT_EQ(svc().post("/api/notices", {{"title", "x"}, {"status", "draft"}}, admin_).status, 422);
  EXPECT_EQ(svc().post("/api/notices", {{"title", "x"}, {"content", std::string(16001, 'x')}}, admin_).status,
            422);

  const std::int64_t id = add_notice({{"title", "春耕"}, {"content", "正文"}, {"is_pinned", true}});
  const std::string path = "/api/notices/" + std::to_string(id);
  // An update replaces every field: here the notice goes back to a draft.
  auto r = svc().put(path, {{"title", " 春耕补贴 "}, {"status", 0}}, admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body, (json{{"ok", true}}));
  auto stored = sql_rows("SELECT title, content, is_pinned, status, user_id FROM notices WHERE id=%s", {id});
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["title"], "春耕补贴");
  EXPECT_EQ(stored[0]["content"], "");
  EXPECT_EQ(stored[0]["is_pinned"], 0);
  EXPECT_EQ(stored[0]["status"], 0);
  EXPECT_EQ(stored[0]["user_id"], 1);
  EXPECT_EQ(svc().put(path, {{"title", ""}}, admin_).status, 400);

  auto missing = svc().put("/api/notices/99999", {{"title", "x"}}, admin_);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body["detail"], "通知不存在");
  ASSERT_EQ(svc().del(path, admin_).status, 200);
  // Deleting a second time answers 404, the same as for an id that was never used.
  auto gone = svc().del(path, admin_);
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body["detail"], "通知不存在");
  EXPECT_EQ(svc().get("/api/notices?include_draft=true", admin_).body["total"], 0);

  // The list is compared as a whole, so it also shows that the refused requests above logged
  // nothing. Create and update record the title as trimmed at that moment, while delete records an
  // empty detail.
  EXPECT_EQ(op_logs("notice"),
            (std::vector<db::Row>{
                {{"action", "create"}, {"target_type", "notice"}, {"target_id", id}, {"detail", "春耕"}},
                {{"action", "update"}, {"target_type", "notice"}, {"target_id", id}, {"detail", "春耕补贴"}},
                {{"action", "delete"}, {"target_type", "notice"}, {"target_id", id}, {"detail", ""}},
            }));
  EXPECT_EQ(svc().post("/api/notices", {{"title", "x"}}, svc().token_for("viewer")).status, 403);
}

TAMSU_ON_BOTH_ENGINES(NoticesTest);

}  // namespace
}  // namespace tamsu::household_ops
