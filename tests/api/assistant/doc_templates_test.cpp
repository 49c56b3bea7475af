// Certificate templates on both engines: the built-in ones, the rules that
// make fields from labels and clean a prefix, the refusals, and templates
// made from a workbook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/api/assistant/doc_test_support.h"
#include "tests/helpers/import_files.h"
#include "tests/helpers/service_test.h"

namespace tamsu::testing {
namespace {

class DocTemplatesTest : public ServiceTest {
 protected:
  json templates() {
    Reply r = svc().get("/api/portal/docs/templates", admin_);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body["items"];
  }
  // Looks the template up in a fresh list, so checks see what was stored and not what the write
  // replied. A null result means the key is not listed, which is how the tests confirm a deletion.
  json template_of(const std::string& key) {
    for (const auto& t : templates())
      if (t["key"] == key) return t;
    return nullptr;
  }
  // The file goes in after any form fields. Its name matters: when the form has no title, the
  // template is named after the file without its extension.
  Reply from_excel(const std::string& bytes, const std::vector<FormPart>& form = {},
                   const std::string& filename = "居住证明模板.xlsx") {
    std::vector<FormPart> parts = form;
    parts.push_back({"file", bytes, filename});
    return post_form(svc(), "/api/portal/docs/templates/from-excel", parts, admin_);
  }
};

TEST_P(DocTemplatesTest, TheFiveBuiltInsComeFirstThenOwnTemplatesNewestFirst) {
  const std::int64_t older =
      create_id("/api/portal/docs/templates", {{"title", "甲"}, {"field_labels", "姓名"}});
  const std::int64_t newer =
      create_id("/api/portal/docs/templates", {{"title", "乙"}, {"field_labels", "姓名"}});
  sql_exec("UPDATE village_doc_templates SET title='' WHERE id=%s", {older});
  const json items = templates();
  ASSERT_EQ(items.size(), 7u);
  const std::vector<std::vector<std::string>> builtins = {{"reside", "居住证明", "JZ"},
                                                          {"situation", "情况说明", "QK"},
                                                          {"unemployed", "无业 / 务工情况说明", "WY"},
                                                          {"kinship", "亲属关系证明", "QS"},
                                                          {"custom", "自定义证明", "ZM"}};
  for (std::size_t i = 0; i < builtins.size(); ++i) {
    EXPECT_EQ(items[i]["key"], builtins[i][0]);
    EXPECT_EQ(items[i]["title"], builtins[i][1]);
    EXPECT_EQ(items[i]["prefix"], builtins[i][2]);
    EXPECT_EQ(items[i]["builtin"], true);
    EXPECT_EQ(items[i]["kind"], "cert");
    // Only own templates carry an id, which the change and delete routes take in their path.
    EXPECT_FALSE(items[i].contains("id"));
  }
  EXPECT_EQ(items[0]["fields"], json::parse(R"([
      {"key":"name","label":"姓名","type":"text","required":true},
      {"key":"id_card","label":"身份证号","type":"text","required":true},
      {"key":"address","label":"住址","type":"text","required":true},
      {"key":"purpose","label":"用途","type":"text","required":true}])"));
  // Placeholders in a body name a field by its label.
  EXPECT_EQ(
      items[3]["body"],
      "兹证明 {{当事人}}（身份证号：{{当事人身份证号}}）与 {{关系人}} 系 {{关系}} 关系。\n\n用途：{{用途}}\n\n特此证明。");
  EXPECT_EQ(items[4]["fields"][1]["required"], false);
  EXPECT_EQ(items[4]["fields"][3]["type"], "textarea");
  EXPECT_EQ(items[4]["body"], "{{正文}}");
  // The key of an own template is the letter c followed by its id.
  const std::string newer_key = std::string("c") + std::to_string(newer);
  EXPECT_EQ(items[5]["key"], newer_key);
  EXPECT_EQ(items[5]["id"], newer);
  EXPECT_EQ(items[5]["builtin"], false);
  const std::string older_title = std::string("自制模板") + std::to_string(older);
  EXPECT_EQ(items[6]["title"], older_title);
}

// Characters other than letters and digits turn into single underscores, trimmed at both ends, and
// letters of any script stay. A key that would start with a digit gets "f_" in front, and one with
// nothing left gets "f" and a number, as the dashes do with f3. Repeats get _2, _3, and keys are
// cut to 40 characters.
TEST_P(DocTemplatesTest, LabelsBecomeFieldsByTheKeyRules) {
  struct Case {
    std::string labels;
    // The type follows from the label's words: 事由说明, 情况 and 正文内容 become multi-line fields, while
    // 备注 stays plain text.
    std::vector<std::string> keys, types;
  } cases[] = {
      {"姓名, 身份证号；事由说明", {"姓名", "身份证号", "事由说明"}, {"text", "text", "textarea"}},
      {"备注\n备注\r\n备注", {"备注", "备注_2", "备注_3"}, {"text", "text", "text"}},
      {"2024年收入", {"f_2024年收入"}, {"text"}},
      {"家庭住址（现居）;\t工作 单位", {"家庭住址_现居", "工作_单位"}, {"text", "text"}},
      {"姓名，，——，情况", {"姓名", "f3", "情况"}, {"text", "text", "textarea"}},
      {"__申请_人__，③号", {"申请_人", "f_③号"}, {"text", "text"}},
      {"Größe/Ёлка", {"Größe_Ёлка"}, {"text"}},
      {std::string(45, 'a'), {std::string(40, 'a')}, {"text"}},
      {"正文内容，本人说明", {"正文内容", "本人说明"}, {"textarea", "textarea"}},
  };
  for (const auto& c : cases) {
    Reply r =
        svc().post("/api/portal/docs/templates", {{"title", "规则"}, {"field_labels", c.labels}}, admin_);
    ASSERT_EQ(r.status, 200) << c.labels << r.raw;
    const json t = template_of(r.body["key"]);
    std::vector<std::string> keys, types;
    for (const auto& f : t["fields"]) {
      keys.push_back(f["key"]);
      types.push_back(f["type"]);
      // Plain labels have no way to mark a field optional, so each one is required.
      EXPECT_EQ(f["required"], true);
    }
    EXPECT_EQ(keys, c.keys) << c.labels;
    EXPECT_EQ(types, c.types) << c.labels;
  }
}

// Everything but ASCII letters and digits is dropped, the underscore included, and case is kept.
// The result is cut to eight characters, and ZM stands in when nothing is left.
TEST_P(DocTemplatesTest, PrefixesKeepAsciiLettersAndDigits) {
  const std::vector<std::pair<json, std::string>> cases = {
      {"jz-01", "jz01"},          {"!!!", "ZM"},    {"", "ZM"}, {nullptr, "ZM"},
      {"ABCDEFGHIJ", "ABCDEFGH"}, {"证明A_1", "A1"}};
  for (const auto& [prefix, stored] : cases) {
    json body = {{"title", "前缀"}, {"field_labels", "姓名"}};
    // For the null case the field is left out of the body, so it tests a missing prefix rather
    // than an explicit null.
    if (!prefix.is_null()) body["prefix"] = prefix;
    Reply r = svc().post("/api/portal/docs/templates", body, admin_);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(template_of(r.body["key"])["prefix"], stored) << prefix.dump();
  }
}

TEST_P(DocTemplatesTest, FieldObjectsAreCleanedAndTheDefaultBodyNamesThem) {
  // When both are sent, the field objects win over field_labels. An entry without a label and one
  // that is not an object are dropped silently, so five entries make three fields.
  Reply r = svc().post("/api/portal/docs/templates",
                       {{"title", " 收入证明 "},
                        {"fields",
                         {{{"label", " 姓名 "}, {"key", "xm"}},
                          {{"name", "月收入"}, {"type", "textarea"}, {"required", false}},
                          {{"key", "nolabel"}},
                          "不是对象",
                          {{"label", "备注"}, {"key", "xm"}}}},
                        {"field_labels", "这些不用"}},
                       admin_);
  ASSERT_EQ(r.status, 200) << r.raw;
  const json t = template_of(r.body["key"]);
  EXPECT_EQ(t["title"], "收入证明");
  EXPECT_EQ(t["prefix"], "ZM");
  // "name" serves as the label when "label" is absent, and a missing key is made from the label.
  // The second xm becomes xm_2, so that keys stay distinct within a template.
  EXPECT_EQ(t["fields"], json::parse(R"([
      {"key":"xm","label":"姓名","type":"text","required":true},
      {"key":"月收入","label":"月收入","type":"textarea","required":false},
      {"key":"xm_2","label":"备注","type":"text","required":true}])"));
  // The default body has one line for each field and uses labels in its placeholders, so the first
  // reads {{姓名}} although its key is xm.
  EXPECT_EQ(t["body"], "兹证明：\n\n姓名：{{姓名}}\n月收入：{{月收入}}\n备注：{{备注}}\n\n特此证明。");

  const std::string path = "/api/portal/docs/templates/" + std::to_string(t["id"].get<std::int64_t>());
  ASSERT_EQ(svc()
                .put(path, {{"title", "改名"}, {"field_labels", "甲"}, {"body", "{{甲}}"}, {"prefix", "GM"}},
                     admin_)
                .status,
            200);
  // The key stays the same after the title and fields change, so the one from the create reply
  // still finds the template.
  const json changed = template_of(r.body["key"]);
  EXPECT_EQ(changed["title"], "改名");
  EXPECT_EQ(changed["body"], "{{甲}}");
  EXPECT_EQ(changed["prefix"], "GM");
  ASSERT_EQ(svc().del(path, admin_).status, 200);
  EXPECT_TRUE(template_of(r.body["key"]).is_null());

  const auto logs = op_logs("village_doc_templates");
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs[0]["action"], "create");
  EXPECT_EQ(logs[0]["detail"], "收入证明");
  EXPECT_EQ(logs[1]["action"], "update");
  EXPECT_EQ(logs[2]["action"], "delete");
}

TEST_P(DocTemplatesTest, TemplatesWithoutNameOrFieldsAndUnknownOnesAreRefused) {
  // An empty detail means only the status is compared.
  struct Case {
    std::string method, path;
    json body;
    int status;
    std::string detail;
  } cases[] = {
      {"POST", "/api/portal/docs/templates", {{"field_labels", "姓名"}}, 400, "请填写模板名称"},
      {"POST",
       "/api/portal/docs/templates",
       {{"title", "无字段"}, {"field_labels", " ，；"}},
       400,
       "请至少添加一个字段"},
      {"POST",
       "/api/portal/docs/templates",
       {{"title", "无字段"}, {"fields", {{{"key", "k"}}}}},
       400,
       "请至少添加一个字段"},
      {"POST", "/api/portal/docs/templates", {{"title", "x"}, {"fields", "姓名"}}, 422, ""},
      {"PUT",
       "/api/portal/docs/templates/99999",
       {{"title", "x"}, {"field_labels", "姓名"}},
       404,
       "自制模板不存在"},
      {"DELETE", "/api/portal/docs/templates/99999", nullptr, 404, "自制模板不存在（内置模板不可删）"},
  };
  for (const auto& c : cases) {
    // The PUT case sends a valid body, so that the unknown id is the only reason left to refuse
    // it.
    Reply r = c.method == "POST"  ? svc().post(c.path, c.body, admin_)
              : c.method == "PUT" ? svc().put(c.path, c.body, admin_)
                                  : svc().del(c.path, admin_);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.body.dump();
    if (!c.detail.empty()) {
      EXPECT_EQ(r.body["detail"], c.detail);
    }
  }
  // A refused request must not leave a half-made template behind.
  EXPECT_TRUE(sql_rows("SELECT id FROM village_doc_templates").empty());
}

TEST_P(DocTemplatesTest, AWorkbookMakesATemplateFromItsFirstTwoRows) {
  // Row one holds the labels, and its blank cell makes no field, hence three fields from four
  // columns. Row two counts as the body because its first cell says 正文; its other cells are joined
  // by line breaks, with the empty one skipped.
  const std::string book = workbook({{"模板",
                                      {{"姓名", " ", "身份证号", "家庭住址"},
                                       {"正文", "兹证明 {{姓名}} 住 {{家庭住址}}。", "", "特此证明。"}}}});
  Reply r = from_excel(book, {{"prefix", "jz-9"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["title"], "居住证明模板");
  EXPECT_EQ(r.body["body"], "兹证明 {{姓名}} 住 {{家庭住址}}。\n特此证明。");
  ASSERT_EQ(r.body["fields"].size(), 3u);
  EXPECT_EQ(r.body["fields"][2]["key"], "家庭住址");
  const json t = template_of(r.body["key"]);
  EXPECT_EQ(t["prefix"], "jz9");
  EXPECT_EQ(t["id"], r.body["id"]);
  // A template from a workbook is logged as an import, not as a create.
  EXPECT_EQ(last_log()["action"], "import");
  EXPECT_EQ(last_log()["detail"], "居住证明模板");

  // Issued from it, numbered with its prefix.
  Reply issued = svc().post("/api/portal/docs/issue",
                            {{"template_key", r.body["key"]},
                             {"fields", {{"姓名", "周八"}, {"身份证号", "1"}, {"家庭住址", "四组"}}}},
                            admin_);
  ASSERT_EQ(issued.status, 200) << issued.raw;
  const json doc =
      svc().get("/api/portal/docs/" + std::to_string(issued.body["id"].get<std::int64_t>()), admin_).body;
  // The values are sent under the field keys, which equal the labels here, and they fill the
  // matching placeholders.
  EXPECT_EQ(doc["body_text"], "兹证明 周八 住 四组。\n特此证明。");
  // The number is made of the cleaned prefix, the year and a four-digit counter, which starts at
  // 0001 for this first document.
  EXPECT_EQ(doc["doc_no"], "jz9-" + this_year() + "-0001");
  EXPECT_EQ(doc["party_name"], "周八");

  // Without a body row: the default body; the form's title wins.
  Reply plain = from_excel(workbook({{"表", {{"姓名", "用途"}, {"张三", "入学"}}}}), {{"title", "入学证明"}});
  ASSERT_EQ(plain.status, 200) << plain.raw;
  EXPECT_EQ(plain.body["title"], "入学证明");
  // The second row starts with 张三 and not 正文, so it is taken as sample data and ignored.
  EXPECT_EQ(plain.body["body"], "兹证明：\n\n姓名：{{姓名}}\n用途：{{用途}}\n\n特此证明。");
  Reply unnamed = from_excel(workbook({{"表", {{"姓名"}}}}), {}, ".xlsx");
  // A file name that is only an extension leaves no title, so a fixed one is used.
  EXPECT_EQ(unnamed.body["title"], "自制模板");
}

TEST_P(DocTemplatesTest, WorkbooksThatMakeNoTemplateAreRefused) {
  // An empty upload is told apart from one that cannot be read as a workbook. In the last case the
  // labels stand in row two: the first row alone is searched for them, so the file is refused.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "空文件"},
      {"姓名,身份证号\n", "无法读取 Excel，请上传 .xlsx"},
      {workbook({{"空", {}}}), "表格无内容"},
      {workbook({{"表", {{}, {"姓名", "身份证号"}}}}), "第一行请填写字段名（如：姓名、身份证号、住址）"},
  };
  for (const auto& [bytes, detail] : cases) {
    Reply r = from_excel(bytes);
    EXPECT_EQ(r.status, 400) << detail;
    EXPECT_EQ(r.body["detail"], detail);
  }
  EXPECT_TRUE(sql_rows("SELECT id FROM village_doc_templates").empty());
}

TAMSU_ON_BOTH_ENGINES(DocTemplatesTest);

}  // namespace
}  // namespace tamsu::testing
