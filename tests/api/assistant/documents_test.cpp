// Documents on both engines: issuing from templates with their numbering,
// saving drafts and documents, the document object, the list, and the check
// of a printed certificate's verification code.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/api/assistant/doc_test_support.h"
#include "tests/helpers/service_test.h"

namespace tamsu::testing {
namespace {

// Runs the document endpoints through real service requests and compares the saved result, with
// rows the API would not produce written straight into the tables. issue() and verify() hand back
// the unchecked reply so refusals can be examined; issued_id(), document() and number_of() expect
// a 200 and pass on only what a test compares. Where no token is given, the request goes out as
// admin_. Several tests expect the first number to end in -0001, so they rely on starting without
// documents of that prefix.
class DocumentsTest : public ServiceTest {
 protected:
  // Makes no check of its own, which lets the refusal tests read 400 and 422 and lets threads call
  // it without asserting. An empty token is replaced by admin_, so this cannot send a request
  // without credentials.
  Reply issue(const json& body, const std::string& token = "") {
    return svc().post("/api/portal/docs/issue", body, token.empty() ? admin_ : token);
  }
  // A status other than 200 is recorded as a failure but does not stop the test, so the caller
  // then compares against the error body.
  json document(std::int64_t id, const std::string& token = "") {
    Reply r = svc().get("/api/portal/docs/" + std::to_string(id), token.empty() ? admin_ : token);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }
  // The default of 0 keeps a refusal without an id from throwing here; the failed status check
  // above it is what reports the problem.
  std::int64_t issued_id(const json& body) {
    Reply r = issue(body);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body.value("id", std::int64_t{0});
  }
  // Asks the service for the stored document instead of trusting the issue reply, at the cost of
  // one request per call. A document without a number must answer "" here, since a null would
  // throw.
  std::string number_of(std::int64_t id) { return document(id)["doc_no"].get<std::string>(); }
  // Both values are encoded because they go into the query string. An empty one is still sent as a
  // parameter, which the 400 cases rely on.
  Reply verify(const std::string& doc_no, const std::string& code, const std::string& token = "") {
    return svc().get("/api/portal/docs/verify?doc_no=" + query_encode(doc_no) + "&code=" + query_encode(code),
                     token.empty() ? admin_ : token);
  }
};

TEST_P(DocumentsTest, TheResideCertificateIsTheTemplateFilledInAndNumberedInTurn) {
  const std::int64_t first = issued_id({{"template_key", "reside"}, {"fields", reside_fields()}});
  const json doc = document(first);
  // Compared as a whole, so a changed line break or a lost blank line in the template shows up as
  // well as a wrong value.
  EXPECT_EQ(
      doc["body_text"],
      "兹证明 张三（身份证号：430124198001011234）居住在 塔穗村一组 8 号。\n\n特此证明。\n\n用途：办理社保");
  EXPECT_EQ(doc["doc_no"], "JZ-" + this_year() + "-0001");
  EXPECT_EQ(doc["title"], "居住证明");
  EXPECT_EQ(doc["kind"], "cert");
  EXPECT_EQ(doc["status"], "issued");
  EXPECT_EQ(doc["template_key"], "reside");
  EXPECT_EQ(doc["party_name"], "张三");
  EXPECT_EQ(doc["id_card"], "430124198001011234");
  // The values are kept under both the key and the label.
  EXPECT_EQ(doc["fields"]["name"], "张三");
  EXPECT_EQ(doc["fields"]["姓名"], "张三");

  // Keyed by label works as keyed by key, and takes the next number.
  const std::int64_t second = issued_id(
      {{"template_key", "reside"},
       {"fields",
        {{"姓名", "李四"}, {"身份证号", "430124198001011234"}, {"住址", "二组"}, {"用途", "入学"}}}});
  EXPECT_EQ(document(second)["body_text"],
            "兹证明 李四（身份证号：430124198001011234）居住在 二组。\n\n特此证明。\n\n用途：入学");
  // The counter moves on by one for the same prefix and year, whichever way the fields were keyed.
  EXPECT_EQ(number_of(second), "JZ-" + this_year() + "-0002");
}

TEST_P(DocumentsTest, NumbersCountPerPrefixAndYearAndComparePrefixesExactly) {
  // Numbers of another year, of a prefix that differs in case only, and one
  // that a LIKE pattern would also match: none moves this year's JZ counter.
  const std::string year = this_year();
  // The wrong result would tell which comparison slipped: -0091 means the year was ignored, -0078
  // that case was ignored, and -0067 that the X was taken for the separating dash.
  for (const std::string& no :
       std::vector<std::string>{"JZ-2001-0090", "jz-" + year + "-0077", "JZ-" + year + "X0066"})
    insert("village_docs", {{"title", "旧"},
                            {"doc_no", no},
                            {"body_text", "旧"},
                            {"status", "issued"},
                            {"doc_date", "2001-01-01"}});
  EXPECT_EQ(number_of(issued_id({{"template_key", "reside"}, {"fields", reside_fields()}})),
            "JZ-" + year + "-0001");
  // QK starts at -0001 although JZ has just used its own first number, so the counters are
  // independent.
  EXPECT_EQ(number_of(issued_id({{"template_key", "situation"},
                                 {"fields", {{"name", "王五"}, {"id_card", "1"}, {"content", "说明"}}}})),
            "QK-" + year + "-0001");
  // A number given by hand is kept, and the counter goes on from it.
  const std::int64_t by_hand = issued_id(
      {{"template_key", "reside"}, {"fields", reside_fields()}, {"doc_no", "JZ-" + year + "-0041"}});
  // The next free number was -0002; the given one is stored as it is and leaves a gap.
  EXPECT_EQ(number_of(by_hand), "JZ-" + year + "-0041");
  // The counter follows the highest number present, not how many there are: only two matching
  // documents exist by now, yet the result is 42.
  EXPECT_EQ(number_of(issued_id({{"template_key", "reside"}, {"fields", reside_fields()}})),
            "JZ-" + year + "-0042");
  // A free document issued without a template: WS for a certificate, QS for a draft.
  const std::int64_t free_cert = create_id(
      "/api/portal/docs", {{"title", "通知"}, {"body_text", "正文"}, {"status", "issued"}, {"kind", "cert"}});
  const std::int64_t free_draft =
      create_id("/api/portal/docs",
                {{"title", "起草"}, {"body_text", "正文"}, {"status", "issued"}, {"kind", "draft"}});
  // With no template to name a prefix, the kind alone chooses it, and each of the two prefixes has
  // its own counter.
  EXPECT_EQ(number_of(free_cert), "WS-" + year + "-0001");
  EXPECT_EQ(number_of(free_draft), "QS-" + year + "-0001");
}

TEST_P(DocumentsTest, AnOldDocumentIssuedAgainNeverSharesItsNumber) {
  // Forty certificates, then the first one issued again without its number:
  // it takes the next number, and the one after it is new again.
  const std::string year = this_year();
  for (int i = 1; i <= 40; ++i) {
    std::string running = std::to_string(i);
    // Pads to four digits as the service does: "7" gets three zeros and becomes "0007". The
    // subtraction is unsigned, so it holds only for numbers of up to four digits.
    running.insert(0, 4 - running.size(), '0');
    insert("village_docs", {{"title", "居住证明"},
                            {"template_key", "reside"},
                            {"doc_no", "JZ-" + year + "-" + running},
                            {"body_text", "旧"},
                            {"status", "issued"},
                            {"doc_date", "2001-01-01"}});
  }
  // Ids rise with insertion, so the smallest belongs to the row numbered -0001.
  const std::int64_t first = sql_rows("SELECT MIN(id) AS id FROM village_docs")[0]["id"].get<std::int64_t>();
  // The id makes this an issue over the existing row, and leaving doc_no out asks for a fresh
  // number instead of the old one.
  Reply again = issue({{"template_key", "reside"}, {"fields", reside_fields()}, {"id", first}});
  ASSERT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(number_of(first), "JZ-" + year + "-0041");
  // The table still holds forty rows after the re-issue, so a counter based on the number of rows
  // would give 41 a second time. Going by the highest number gives 42.
  EXPECT_EQ(number_of(issued_id({{"template_key", "reside"}, {"fields", reside_fields()}})),
            "JZ-" + year + "-0042");
}

TEST_P(DocumentsTest, TenIssuesAtOnceGetTenConsecutiveNumbers) {
  constexpr int kIssues = 10;
  // Sized before the threads start, so each one writes to its own element and the vector never
  // reallocates under them.
  std::vector<Reply> replies(kIssues);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kIssues; ++i)
    threads.emplace_back([&, i] {
      // Each thread reports in and then spins until all ten have done so. Without this the first
      // requests could finish before the last thread starts, and the numbering would hardly be
      // contended.
      ++ready;
      while (ready < kIssues) std::this_thread::yield();
      replies[i] = issue({{"template_key", "kinship"},
                          {"fields",
                           {{"name", "甲" + std::to_string(i)},
                            {"id_card", "1"},
                            {"rel_name", "乙"},
                            {"relation", "父子"},
                            {"purpose", "办事"}}}});
    });
  // The replies are read only after every thread has ended, so they need no lock.
  for (auto& t : threads) t.join();
  // A set drops duplicates, so two documents sharing a number leave fewer than ten entries.
  // Comparing it with the expected set also catches gaps, while the order in which threads won
  // does not matter.
  std::set<std::string> numbers;
  for (const auto& r : replies) {
    // Stops here on a refusal, because the next line needs an id that an error body need not have.
    ASSERT_EQ(r.status, 200) << r.raw;
    numbers.insert(number_of(r.body["id"].get<std::int64_t>()));
  }
  std::set<std::string> expected;
  // Two or three zeros are enough for counts below 100: 9 becomes "0009" and 10 becomes "0010".
  for (int i = 1; i <= kIssues; ++i)
    expected.insert("QS-" + this_year() + "-" + std::string(i < 10 ? "000" : "00") + std::to_string(i));
  EXPECT_EQ(numbers, expected);
}

TEST_P(DocumentsTest, MissingFieldsAndUnknownTemplatesAreRefused) {
  // The expected messages name each missing field by its label, in template order, in one answer.
  // The second case lacks three, so all three are listed. A name of blanks counts as missing, and
  // an unknown template is reported even when no fields were sent.
  struct Case {
    json body;
    const char* detail;
  } cases[] = {
      {{{"template_key", "kinship"},
        {"fields", {{"name", "甲"}, {"id_card", "1"}, {"rel_name", "乙"}, {"purpose", "办事"}}}},
       "请填写：关系"},
      {{{"template_key", "kinship"}, {"fields", {{"id_card", "1"}, {"purpose", "办事"}}}},
       "请填写：当事人、关系人、关系"},
      {{{"template_key", "reside"}, {"fields", {{"name", "   "}}}}, "请填写：姓名、身份证号、住址、用途"},
      {{{"template_key", "nope"}, {"fields", reside_fields()}}, "未知模板"},
      {{{"template_key", "c999"}}, "未知模板"},
  };
  for (const auto& c : cases) {
    Reply r = issue(c.body);
    EXPECT_EQ(r.status, 400) << c.body.dump();
    EXPECT_EQ(r.body["detail"], c.detail) << c.body.dump();
  }
  // These two are wrong in shape, not in content: one has no template_key at all, the other gives
  // a list where a field's text belongs. They therefore expect 422 instead of 400.
  EXPECT_EQ(issue({{"fields", reside_fields()}}).status, 422);
  EXPECT_EQ(issue({{"template_key", "reside"}, {"fields", {{"name", {"数组"}}}}}).status, 422);
  // None of the refused requests may leave a row behind.
  EXPECT_TRUE(sql_rows("SELECT id FROM village_docs").empty());
}

TEST_P(DocumentsTest, SubstitutionIsOnePassAndEmptyValuesEmptyTheirPlaceholder) {
  // The body holds three kinds of placeholder: an optional field that will get no value, a field
  // that will, and a name the template does not define.
  const std::int64_t tid =
      create_id("/api/portal/docs/templates",
                {{"title", "备注证明"},
                 {"prefix", "BZ"},
                 {"fields", {{{"label", "姓名"}}, {{"label", "备注"}, {"required", false}}}},
                 {"body", "甲{{备注}}乙{{姓名}}丙{{未知}}"}});
  // A stored template is addressed by "c" followed by its id. The value itself contains a
  // placeholder, to see whether inserted text is scanned again.
  const std::int64_t id =
      issued_id({{"template_key", "c" + std::to_string(tid)}, {"fields", {{"姓名", "{{备注}}<b>"}}}});
  const json doc = document(id);
  // The unfilled 备注 vanishes, the same placeholder brought in by the name stays literal, and the
  // undefined 未知 is left standing. A second pass would have emptied the one after 乙. The markup is
  // kept as typed, without escaping.
  EXPECT_EQ(doc["body_text"], "甲乙{{备注}}<b>丙{{未知}}");
  EXPECT_EQ(doc["doc_no"], "BZ-" + this_year() + "-0001");
  EXPECT_EQ(doc["template_key"], "c" + std::to_string(tid));
  EXPECT_EQ(doc["title"], "备注证明");
  // The custom certificate takes its title from 证明标题.
  const std::int64_t custom =
      issued_id({{"template_key", "custom"}, {"fields", {{"title", "收入证明"}, {"content", "月入三千"}}}});
  EXPECT_EQ(document(custom)["title"], "收入证明");
  // No person's name was among the fields, and the party is then empty, not null.
  EXPECT_EQ(document(custom)["party_name"], "");
}

TEST_P(DocumentsTest, SavesKeepTheirNumberAndDraftsGetNone) {
  const std::int64_t id = issued_id({{"template_key", "reside"}, {"fields", reside_fields()}});
  const std::string no = number_of(id);
  json doc = document(id);
  // The number is sent back with the edit, as is the title; the date is changed to show that a
  // save can move it without touching the number.
  Reply put = svc().put("/api/portal/docs/" + std::to_string(id),
                        {{"kind", "cert"},
                         {"template_key", "reside"},
                         {"title", doc["title"]},
                         {"doc_no", no},
                         {"body_text", "改过的正文\r\n第二行"},
                         {"status", "issued"},
                         {"doc_date", "2025-03-01"}},
                        admin_);
  ASSERT_EQ(put.status, 200) << put.raw;
  doc = document(id);
  EXPECT_EQ(doc["doc_no"], no);
  // The line break was sent as CRLF and is stored as a single LF.
  EXPECT_EQ(doc["body_text"], "改过的正文\n第二行");
  EXPECT_EQ(doc["doc_date"], "2025-03-01");

  // Re-issuing over the document (the edited certificate) keeps its id.
  Reply again =
      issue({{"template_key", "reside"}, {"fields", reside_fields("张三丰")}, {"id", id}, {"doc_no", no}});
  ASSERT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(again.body["id"], id);
  EXPECT_EQ(document(id)["party_name"], "张三丰");
  // Both the save and the re-issue wrote over the same row instead of adding one.
  EXPECT_EQ(sql_rows("SELECT id FROM village_docs").size(), 1u);

  // Neither status nor number is given: the document becomes a draft and its number stays empty.
  const std::int64_t draft = create_id("/api/portal/docs", {{"title", "草稿"}, {"body_text", "内容"}});
  EXPECT_EQ(number_of(draft), "");
  EXPECT_EQ(document(draft)["status"], "draft");
  // Going through the issue endpoint does not by itself give a number; the draft status holds it
  // back here too.
  const std::int64_t issued_draft =
      issued_id({{"template_key", "reside"}, {"fields", reside_fields()}, {"status", "draft"}});
  EXPECT_EQ(number_of(issued_draft), "");

  // An unknown id is refused by both the save and the issue, and neither falls back to creating a
  // document.
  EXPECT_EQ(svc().put("/api/portal/docs/99999", {{"title", "t"}, {"body_text", "b"}}, admin_).body["detail"],
            "文书不存在");
  EXPECT_EQ(issue({{"template_key", "reside"}, {"fields", reside_fields()}, {"id", 99999}}).body["detail"],
            "文书不存在");
}

TEST_P(DocumentsTest, DocumentBodiesAreCheckedAsTheyAreSaved) {
  const std::int64_t rid = insert("residents", {{"name", "赵六"}});
  // A set deleted_at puts this resident in the bin. Linking to it must fail with the same message
  // as an id that does not exist.
  const std::int64_t binned = insert("residents", {{"name", "钱七"}, {"deleted_at", "2024-01-01 00:00:00"}});
  // A null detail means that only the status is compared, as in the 422 case. The length cases are
  // one character over their limits, 201 for 200 and 81 for 80.
  struct Case {
    json body;
    int status;
    const char* detail;
  } cases[] = {
      {{{"body_text", "正文"}}, 400, "请填写标题"},
      {{{"title", "  "}, {"body_text", "正文"}}, 400, "请填写标题"},
      {{{"title", "标题"}, {"body_text", " \n "}}, 400, "请填写正文"},
      {{{"title", "标题"}, {"body_text", "正文"}, {"resident_id", 99999}}, 400, "关联居民不存在或已删除"},
      {{{"title", "标题"}, {"body_text", "正文"}, {"resident_id", binned}}, 400, "关联居民不存在或已删除"},
      {{{"title", "标题"}, {"body_text", "正文"}, {"doc_date", "2025-02-30"}},
       400,
       "文书日期无效：2025-02-30"},
      {{{"title", std::string(201, 'x')}, {"body_text", "正文"}}, 400, "标题不能超过 200 个字符"},
      {{{"title", "标题"}, {"body_text", "正文"}, {"party_name", std::string(81, 'x')}},
       400,
       "当事人姓名不能超过 80 个字符"},
      {{{"title", "标题"}, {"body_text", "正文"}, {"fields", "不是对象"}}, 422, nullptr},
  };
  for (const auto& c : cases) {
    Reply r = svc().post("/api/portal/docs", c.body, admin_);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    if (c.detail) {
      EXPECT_EQ(r.body["detail"], c.detail) << c.body.dump();
    }
  }
  // Checked before any valid document is saved, so a single row here would come from a refused
  // request.
  EXPECT_TRUE(sql_rows("SELECT id FROM village_docs").empty());

  // None for 0, "0", "" and text; today for a date of another form; the
  // identity number upper-cased.
  for (const json& none : {json(0), json("0"), json(""), json("abc"), json(-4), json(nullptr)}) {
    const std::int64_t id =
        create_id("/api/portal/docs",
                  {{"title", "t"}, {"body_text", "b"}, {"resident_id", none}, {"doc_date", "2025-3-1"}});
    const json doc = document(id);
    EXPECT_TRUE(doc["resident_id"].is_null()) << none.dump();
    // "2025-3-1" lacks the two-digit month and day, so it is replaced by today. "2025-02-30" above
    // has the right form but names no real day, and that is refused.
    EXPECT_EQ(doc["doc_date"], clock::today_text());
  }
  // The resident's id is sent as text here, which must work like a number.
  const std::int64_t linked = create_id("/api/portal/docs", {{"title", "t"},
                                                             {"body_text", "b"},
                                                             {"resident_id", std::to_string(rid)},
                                                             {"id_card", "43012419800101123x"}});
  const json doc = document(linked);
  // Compared with an integer, so the id has to come back as a number although it was sent as text.
  EXPECT_EQ(doc["resident_id"], rid);
  EXPECT_EQ(doc["resident"]["name"], "赵六");
  EXPECT_EQ(doc["id_card"], "43012419800101123X");
  // From here on, the defaults for what the request left out; the fields are an empty object, so
  // readers need not handle null.
  EXPECT_EQ(doc["kind"], "cert");
  EXPECT_EQ(doc["template_key"], "blank");
  EXPECT_TRUE(doc["fields"].is_object() && doc["fields"].empty());
}

TEST_P(DocumentsTest, TheDocumentObjectCarriesTheVillageTheSealAndTheResident) {
  // Built from the outside in: the household stores the ids of the group and the house, and the
  // resident stores that of the household.
  const std::int64_t gid = insert("village_groups", {{"name", "三组"}});
  const std::int64_t house = insert("houses", {{"building", "1"}, {"address", "塔穗路 3 号"}});
  const std::int64_t hid = insert("households", {{"household_no", "H-09"},
                                                 {"head_name", "孙大"},
                                                 {"house_id", house},
                                                 {"group_id", gid},
                                                 {"actual_address", "实住"}});
  const std::int64_t rid = insert("residents", {{"name", "孙二"},
                                                {"household_id", hid},
                                                {"id_card", "430124198001011234"},
                                                {"phone", "13800001111"},
                                                {"birth_date", "1980-01-01"},
                                                {"relation", "子"}});
  // Removes the setting so that the document has to fall back to the general name checked below.
  sql_exec("DELETE FROM app_settings WHERE k='village_name'");
  const std::int64_t id = issued_id({{"template_key", "reside"},
                                     {"fields", reside_fields("孙二")},
                                     {"resident_id", rid},
                                     {"use_seal", false}});
  json doc = document(id);
  EXPECT_EQ(doc["village_name"], "村（社区）");
  EXPECT_EQ(doc["use_seal"], false);
  // Compares the whole object, so an additional member would fail the test too.
  EXPECT_EQ(doc["seal"], json({{"enabled", false}, {"has_seal", false}, {"data_url", ""}}));
  // Refers into doc, so it must not be used once doc is assigned again further down.
  const json& r = doc["resident"];
  EXPECT_EQ(r["name"], "孙二");
  EXPECT_EQ(r["household_no"], "H-09");
  EXPECT_EQ(r["head_name"], "孙大");
  EXPECT_EQ(r["house_address"], "塔穗路 3 号");
  EXPECT_EQ(r["actual_address"], "实住");
  EXPECT_EQ(r["group_name"], "三组");
  EXPECT_EQ(r["birth_date"], "1980-01-01");
  EXPECT_EQ(r["phone"], "13800001111");

  sql_exec("INSERT INTO app_settings (k, v) VALUES ('village_name', '塔穗村')");
  doc = document(id);
  // The document was not saved in between, so the village name is looked up when it is read and is
  // not fixed at issue.
  EXPECT_EQ(doc["village_name"], "塔穗村");
  // A viewer reads the numbers masked.
  const std::string viewer = svc().token_for("viewer");
  const json seen = document(id, viewer);
  // The first and last four of the eighteen characters stay and the ten between are starred; the
  // phone keeps three and four.
  EXPECT_EQ(seen["id_card"], "4301**********1234");
  EXPECT_EQ(seen["resident"]["phone"], "138****1111");
}

TEST_P(DocumentsTest, TheListFiltersAndPutsTheLatestFirst) {
  const std::int64_t a = issued_id({{"template_key", "reside"}, {"fields", reside_fields("张三")}});
  const std::int64_t b =
      create_id("/api/portal/docs", {{"title", "会议纪要"}, {"body_text", "x"}, {"kind", "draft"}});
  const std::int64_t c = issued_id({{"template_key", "reside"}, {"fields", reside_fields("李四")}});
  // Moves the newest document to the past. It must now come last, which shows that the order
  // follows updated_at and not the id.
  sql_exec("UPDATE village_docs SET updated_at='2020-01-01 00:00:00' WHERE id=%s", {c});
  auto ids = [&](const std::string& query) {
    Reply r = svc().get("/api/portal/docs" + query, admin_);
    EXPECT_EQ(r.status, 200) << r.raw;
    std::vector<std::int64_t> out;
    for (const auto& item : r.body["items"]) out.push_back(item["id"].get<std::int64_t>());
    // Holds only while all matches fit into one page of the list.
    EXPECT_EQ(r.body["total"], out.size());
    return out;
  };
  // a and b are made in quick succession and may carry the same time; the one created later still
  // has to come first.
  EXPECT_EQ(ids(""), (std::vector<std::int64_t>{b, a, c}));
  EXPECT_EQ(ids("?status=issued"), (std::vector<std::int64_t>{a, c}));
  EXPECT_EQ(ids("?kind=draft"), (std::vector<std::int64_t>{b}));
  // Filter values the service does not know are ignored, so the full list comes back instead of an
  // empty one.
  EXPECT_EQ(ids("?status=other&kind=other"), (std::vector<std::int64_t>{b, a, c}));
  EXPECT_EQ(ids("?q=" + query_encode("李四")), (std::vector<std::int64_t>{c}));
  EXPECT_EQ(ids("?q=" + query_encode("纪要")), (std::vector<std::int64_t>{b}));
  // The search also covers the number, and b is left out because a draft has none.
  EXPECT_EQ(ids("?q=JZ-"), (std::vector<std::int64_t>{a, c}));
  // "%25" arrives as a plain percent sign. No document contains one, so nothing may match; taken
  // as a wildcard it would match all three.
  EXPECT_EQ(ids("?q=%25"), (std::vector<std::int64_t>{}));
  const json item = svc().get("/api/portal/docs?q=" + query_encode("张三"), admin_).body["items"][0];
  for (const char* key : {"id", "kind", "template_key", "title", "doc_no", "party_name", "id_card", "status",
                          "doc_date", "updated_at", "resident_id"})
    EXPECT_TRUE(item.contains(key)) << key;
  // The list leaves the text out; it has to be read from the document itself.
  EXPECT_FALSE(item.contains("body_text"));

  // The first delete must succeed for the second to prove that a deleted document counts as
  // missing.
  ASSERT_EQ(svc().del("/api/portal/docs/" + std::to_string(b), admin_).status, 200);
  EXPECT_EQ(svc().del("/api/portal/docs/" + std::to_string(b), admin_).body["detail"], "文书不存在");
  EXPECT_EQ(ids(""), (std::vector<std::int64_t>{a, c}));
}

TEST_P(DocumentsTest, EveryChangeIsLogged) {
  const std::int64_t id = create_id("/api/portal/docs", {{"title", "起草一"}, {"body_text", "x"}});
  svc().put("/api/portal/docs/" + std::to_string(id), {{"title", "起草二"}, {"body_text", "y"}}, admin_);
  const std::int64_t cert = issued_id({{"template_key", "reside"}, {"fields", reside_fields()}});
  svc().del("/api/portal/docs/" + std::to_string(id), admin_);
  const auto logs = op_logs("village_docs");
  // Stops on a different count, because the loop below uses the log's index on the expected list
  // and would run past its end.
  ASSERT_EQ(logs.size(), 4u);
  // In the order of the calls. An update is logged under its new title, and a delete with an empty
  // detail.
  const std::vector<std::tuple<std::string, std::int64_t, std::string>> expected = {
      {"create", id, "起草一"}, {"update", id, "起草二"}, {"issue", cert, "居住证明"}, {"delete", id, ""}};
  for (std::size_t i = 0; i < logs.size(); ++i) {
    EXPECT_EQ(logs[i]["action"], std::get<0>(expected[i]));
    EXPECT_EQ(logs[i]["target_id"], std::get<1>(expected[i]));
    EXPECT_EQ(logs[i]["detail"], std::get<2>(expected[i]));
  }
}

TEST_P(DocumentsTest, APrintedCertificateIsCheckedByItsCode) {
  const std::int64_t id = issued_id({{"template_key", "reside"}, {"fields", reside_fields()}});
  const json doc = document(id);
  const std::string no = doc["doc_no"], code = doc["verify_code"];
  // Five characters, a dash and five more. Stopping here protects the fixed positions used below,
  // as substr(6) throws on a code that is too short.
  ASSERT_EQ(code.size(), 11u);
  EXPECT_EQ(code[5], '-');

  Reply ok = verify(no, code);
  ASSERT_EQ(ok.status, 200) << ok.raw;
  EXPECT_EQ(ok.body["valid"], true);
  EXPECT_EQ(ok.body["title"], "居住证明");
  EXPECT_EQ(ok.body["doc_date"], doc["doc_date"]);
  EXPECT_EQ(ok.body["body_text"], doc["body_text"]);
  // Typed without the dash, in lower case: the same code. A viewer gets no text.
  std::string typed = code.substr(0, 5) + code.substr(6);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& ch : typed) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  Reply viewer = verify(no, typed, svc().token_for("viewer"));
  EXPECT_EQ(viewer.body["valid"], true);
  EXPECT_FALSE(viewer.body.contains("body_text"));

  // The key is the installation's own and no answer carries it.
  const std::string key = sql_rows("SELECT v FROM app_settings WHERE k='docs_verify_key'")[0]["v"];
  EXPECT_EQ(key.size(), 64u);
  // Searches the whole answers as text, so the key would be found under whatever member it
  // appeared.
  EXPECT_EQ(doc.dump().find(key), std::string::npos);
  EXPECT_EQ(ok.raw.find(key), std::string::npos);

  // Drafts and unknown numbers are not found; a wrong code does not match.
  const std::int64_t draft =
      create_id("/api/portal/docs", {{"title", "t"}, {"body_text", "b"}, {"doc_no", "X-1"}});
  // A draft may carry a number given by hand, but it gets no code, and looking that number up
  // answers as if it did not exist.
  EXPECT_EQ(document(draft)["verify_code"], "");
  EXPECT_EQ(verify("X-1", code).body["found"], false);
  EXPECT_EQ(verify("JZ-1999-0001", code).body["found"], false);
  Reply wrong = verify(no, "00000-00000");
  // A wrong code admits that the number exists but gives away nothing of the document, not even
  // its title.
  EXPECT_EQ(wrong.body["found"], true);
  EXPECT_EQ(wrong.body["valid"], false);
  EXPECT_FALSE(wrong.body.contains("title"));
  EXPECT_EQ(verify(no, "").status, 400);
  EXPECT_EQ(verify("", code).status, 400);

  // The stored text changed behind the service's back: the check fails.
  sql_exec("UPDATE village_docs SET body_text=%s WHERE id=%s",
           {doc["body_text"].get<std::string>() + "。", id});
  // The text grew by one full stop while number and code stayed the same, so the code depends on
  // the body as well.
  Reply tampered = verify(no, code);
  EXPECT_EQ(tampered.body["found"], true);
  EXPECT_EQ(tampered.body["valid"], false);
  EXPECT_EQ(tampered.body["message"], "校验码不符：文书不是这样开具的，或开具后已被改动");
}

TEST_P(DocumentsTest, AnOlderDocumentsTableGetsTheSealAndResidentColumns) {
  // Replaced by a table without use_seal and resident_id, to have the next start upgrade it.
  sql_exec("DROP TABLE village_docs");
  // The engines differ in types and in how they write an auto-increment key, so each needs its own
  // statement.
  sql_exec(
      GetParam() == Backend::sqlite
          ? "CREATE TABLE village_docs (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL DEFAULT "
            "'cert', template_key TEXT NOT NULL DEFAULT 'blank', title TEXT NOT NULL DEFAULT '', doc_no "
            "TEXT NOT NULL DEFAULT '', party_name TEXT NOT NULL DEFAULT '', id_card TEXT NOT NULL DEFAULT "
            "'', body_text TEXT NOT NULL, fields_json TEXT, status TEXT NOT NULL DEFAULT 'draft', doc_date "
            "TEXT NOT NULL, created_by INTEGER, created_at TEXT, updated_at TEXT)"
          : "CREATE TABLE village_docs (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, kind "
            "VARCHAR(16) NOT NULL DEFAULT 'cert', template_key VARCHAR(40) NOT NULL DEFAULT 'blank', title "
            "VARCHAR(200) NOT NULL DEFAULT '', doc_no VARCHAR(64) NOT NULL DEFAULT '', party_name "
            "VARCHAR(80) NOT NULL DEFAULT '', id_card VARCHAR(32) NOT NULL DEFAULT '', body_text MEDIUMTEXT "
            "NOT NULL, fields_json TEXT, status VARCHAR(16) NOT NULL DEFAULT 'draft', doc_date DATE NOT "
            "NULL, created_by INT UNSIGNED, created_at DATETIME, updated_at DATETIME)");
  // Written before the restart, so that the columns are added to a table that already holds data.
  sql_exec(
      "INSERT INTO village_docs (title, body_text, doc_date, status, doc_no) VALUES ('旧证明', '旧正文', "
      "'2024-05-01', 'issued', 'JZ-2024-0003')");
  // Forgets that this table's migrations have run; while they are recorded, the restart would take
  // them as done and leave the columns out.
  sql_exec("DELETE FROM schema_migrations WHERE id LIKE 'village_docs.%'");
  svc().restart();
  const json doc = document(sql_rows("SELECT id FROM village_docs")[0]["id"].get<std::int64_t>());
  // The old row had no value for either column: it reads as sealed and as linked to nobody.
  EXPECT_EQ(doc["use_seal"], true);
  EXPECT_TRUE(doc["resident_id"].is_null());
  EXPECT_EQ(doc["doc_date"], "2024-05-01");
  // An issued document from the old table can be checked as well, without being issued again.
  EXPECT_FALSE(doc["verify_code"].get<std::string>().empty());
}

// TEST_P only defines the tests; this gives them the engines to run on, which GetParam() returns.
TAMSU_ON_BOTH_ENGINES(DocumentsTest);

}  // namespace
}  // namespace tamsu::testing
