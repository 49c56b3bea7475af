// Everything stored is UTF-8 on both engines: a caller's own field that is
// not is refused naming the field, and text the service builds from request
// bytes (log details, file names) keeps U+FFFD in their place. MariaDB's
// utf8mb4 columns would refuse such bytes, and the log entry would be lost.
#include <gtest/gtest.h>

#include <string>

#include "api/util/text.h"
#include "tests/helpers/service_test.h"

namespace tamsu::testing {
namespace {

const std::string kBad = "\xff\xfe";
const std::string kReplaced = "\xEF\xBF\xBD\xEF\xBF\xBD";

class StoredText : public ServiceTest {
 protected:
  Reply upload_attachment(const std::string& remark, const std::string& filename) {
    const std::string b = "----stored-text-boundary";
    std::string body;
    auto field = [&](const std::string& name, const std::string& value) {
      body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    field("entity_type", "visit");
    field("entity_id", "1");
    field("remark", remark);
    body += "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename +
            "\"\r\nContent-Type: text/plain\r\n\r\nhello\r\n--" + b + "--\r\n";
    return svc().raw(
        "POST", "/api/attachments", body,
        {{"Authorization", "Bearer " + admin_}, {"Content-Type", "multipart/form-data; boundary=" + b}});
  }
};

TEST_P(StoredText, AnExportWithBytesThatAreNotUtf8LogsItsFilterAsValidText) {
  sql_exec("INSERT INTO houses (building, address) VALUES (%s, %s)", {"一栋", "地址"});
  auto r = svc().get("/api/export/houses?q=%FF%FE", admin_);
  ASSERT_EQ(r.status, 200) << r.raw.substr(0, 300);
  const auto log = last_log();
  EXPECT_EQ(log["action"], "export");
  const std::string detail = log["detail"];
  EXPECT_TRUE(text::is_utf8(detail)) << detail;
  EXPECT_EQ(detail.rfind("q=" + kReplaced + " rows=0", 0), 0u) << detail;
}

TEST_P(StoredText, TheStorageTakesTextOnlyAsUtf8) {
  // Whatever a caller built a text from, the database holds UTF-8.
  sql_exec("INSERT INTO houses (building, address) VALUES (%s, %s)",
           {"坏" + kBad + "楼", std::string("\xe4\xb8", 2) + "门"});
  const auto rows = sql_rows("SELECT building, address FROM houses");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["building"], "坏" + kReplaced + "楼");
  EXPECT_EQ(rows[0]["address"], "\xEF\xBF\xBD门") << "a cut character is one U+FFFD";
}

TEST_P(StoredText, AFieldOfTheCallersThatIsNotUtf8IsRefusedByItsName) {
  struct Case {
    std::string what, path, body, detail;
  };
  const Case cases[] = {
      {"a labelled field", "/api/houses", "{\"building\": \"一" + kBad + "\", \"address\": \"x\"}",
       "「楼栋」含有无效字符（不是 UTF-8 文本）"},
      {"a field in a list", "/api/houses", "{\"address\": \"x\", \"remark\": [\"ok\", \"" + kBad + "\"]}",
       "「备注」含有无效字符（不是 UTF-8 文本）"},
      {"a field without a label", "/api/houses", "{\"no_such_field\": \"" + kBad + "\"}",
       "「no_such_field」含有无效字符（不是 UTF-8 文本）"},
      {"a field name", "/api/houses", "{\"" + kBad + "\": 1}", "「" + kReplaced + "」含有无效字符（不是 UTF-8 文本）"},
      {"a body that is one string", "/api/houses", "\"" + kBad + "\"", "请求内容不是有效的 UTF-8 文本"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = svc().raw("POST", c.path, c.body, {{"Authorization", "Bearer " + admin_}});
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.body["detail"], c.detail);
  }
  EXPECT_TRUE(sql_rows("SELECT id FROM houses").empty());
  // Bytes outside every text are no field's: the body is no JSON.
  auto r = svc().raw("POST", "/api/houses", "{\"address\": 1" + kBad + "}", {{"Authorization", "Bearer " + admin_}});
  EXPECT_EQ(r.status, 422) << r.raw;

  // An upload's own text field likewise; nothing is kept.
  auto up = upload_attachment("备注" + kBad, "a.txt");
  EXPECT_EQ(up.status, 400) << up.raw;
  EXPECT_EQ(up.body["detail"], "「备注」含有无效字符（不是 UTF-8 文本）");
  EXPECT_TRUE(sql_rows("SELECT id FROM attachments").empty());
}

TEST_P(StoredText, AFileNameInAnotherEncodingIsKeptWithReplacementCharacters) {
  // "报告.txt" as a Chinese Windows writes it (GBK).
  auto up = upload_attachment("备注", "\xb1\xa8\xb8\xe6.txt");
  ASSERT_EQ(up.status, 200) << up.raw;
  const auto rows = sql_rows("SELECT file_name FROM attachments");
  ASSERT_EQ(rows.size(), 1u);
  const std::string name = rows[0]["file_name"];
  EXPECT_TRUE(text::is_utf8(name)) << name;
  EXPECT_NE(name.find("\xEF\xBF\xBD"), std::string::npos) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".txt");
  EXPECT_EQ(up.body["file_name"], name);
  const std::string logged = last_log()["detail"];
  EXPECT_EQ(logged, name);
}

TAMSU_ON_BOTH_ENGINES(StoredText);

}  // namespace
}  // namespace tamsu::testing
