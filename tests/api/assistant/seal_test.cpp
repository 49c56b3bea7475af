// The seal image on both engines: the upload's limits, a new seal replacing
// the old one, the switch, and stored names that are no name of ours.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/api/assistant/doc_test_support.h"
#include "tests/helpers/service_test.h"

namespace tamsu::testing {
namespace {

namespace fs = std::filesystem;

// Eight signature bytes and sixteen of text make 24 in all, so the Base64 form is 32 characters
// with no padding. The data_url expected in the replacement test is spelled out from exactly these
// bytes and must change with them.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "fake image bytes";

// Uploads go through the route as the admin, while folder() and stored_name() look behind it at
// the directory and the app_settings row. A seal lives in both places, so the tests compare them:
// after a replacement the folder holds one file and the row names it.
class SealTest : public ServiceTest {
 protected:
  Reply upload(const std::string& bytes, const std::string& filename, const std::string& enabled = "1") {
    return post_form(svc(), "/api/portal/docs/seal", {{"enabled", enabled}, {"file", bytes, filename}},
                     admin_);
  }
  json seal() { return svc().get("/api/portal/docs/seal", admin_).body; }
  fs::path folder() { return fs::absolute(svc().config().upload_dir) / "docs_seal"; }
  // With the error_code overload a folder that does not exist yet gives an empty list instead of
  // an exception. Directory order is unspecified, so whole lists are compared only where one file
  // is expected.
  std::vector<std::string> files_in_folder() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder(), ec)) out.push_back(e.path().filename().string());
    return out;
  }
  std::string stored_name() {
    auto rows = sql_rows("SELECT v FROM app_settings WHERE k='docs_seal_file'");
    return rows.empty() ? "" : rows[0]["v"].get<std::string>();
  }
};

// The sizes sit on both sides of the limit: 5 * 1024 * 1024 = 5242880 bytes pass and 5242881 do
// not. The last suffix counts, in either case, so seal.png.exe fails and 公章.PNG passes. The
// accepted row is plain 'x' bytes, so the contents need not look like a PNG.
TEST_P(SealTest, UploadsAreLimitedByEmptinessSizeAndSuffix) {
  struct Case {
    std::string bytes, filename;
    int status;
    const char* detail;
  } cases[] = {
      {"", "seal.png", 400, "空文件"},
      {std::string(5242881, 'x'), "seal.png", 400, "印章图片不能超过 5MB"},
      {kPng, "seal.bmp", 400, "请上传 PNG/JPG 图片"},
      {kPng, "seal", 400, "请上传 PNG/JPG 图片"},
      {kPng, "seal.png.exe", 400, "请上传 PNG/JPG 图片"},
      {std::string(5242880, 'x'), "公章.PNG", 200, nullptr},
  };
  for (const auto& c : cases) {
    Reply r = upload(c.bytes, c.filename);
    EXPECT_EQ(r.status, c.status) << c.filename << " " << c.bytes.size();
    if (c.detail) {
      EXPECT_EQ(r.body["detail"], c.detail);
    }
  }
  // The refused rows must leave nothing behind: the one file comes from the last row, and its size
  // shows it was stored whole.
  EXPECT_EQ(files_in_folder().size(), 1u);
  EXPECT_EQ(svc().get("/api/portal/docs/seal/file", admin_).raw.size(), 5242880u);
}

TEST_P(SealTest, ANewSealReplacesTheOldOneAfterItIsStored) {
  // The switch reads as on before anything is uploaded, so enabled alone does not mean that there
  // is a seal.
  EXPECT_EQ(seal(), json({{"enabled", true}, {"has_seal", false}, {"data_url", ""}}));
  EXPECT_EQ(svc().get("/api/portal/docs/seal/file", admin_).body["detail"], "尚未上传印章");

  Reply first = upload(kPng, "seal.png");
  ASSERT_EQ(first.status, 200) << first.raw;
  EXPECT_EQ(first.body["has_seal"], true);
  EXPECT_EQ(first.body["data_url"], "data:image/png;base64,iVBORw0KGgpmYWtlIGltYWdlIGJ5dGVz");
  // Taken now because the next upload overwrites the row.
  const std::string first_name = stored_name();
  EXPECT_EQ(last_log()["action"], "upload");
  EXPECT_EQ(last_log()["target_type"], "docs_seal");
  EXPECT_EQ(last_log()["detail"], first_name);

  // No name: seal.png; a JPEG named in capitals; the form switches it off.
  Reply second = post_form(svc(), "/api/portal/docs/seal", {{"file", "jpeg bytes", ""}}, admin_);
  ASSERT_EQ(second.status, 200) << second.raw;
  EXPECT_EQ(files_in_folder(), std::vector<std::string>{stored_name()});
  Reply third = upload("jpeg bytes", "章.JPEG", "false");
  ASSERT_EQ(third.status, 200) << third.raw;
  EXPECT_EQ(third.body["enabled"], false);
  EXPECT_EQ(third.body["data_url"], "data:image/jpeg;base64,anBlZyBieXRlcw==");
  const std::string name = stored_name();
  EXPECT_NE(name, first_name);
  EXPECT_EQ(name.substr(name.size() - 5), ".jpeg");
  EXPECT_EQ(files_in_folder(), std::vector<std::string>{name});
  Reply file = svc().get("/api/portal/docs/seal/file", admin_);
  EXPECT_EQ(file.raw, "jpeg bytes");
  EXPECT_EQ(file.headers["content-type"], "image/jpeg");

  for (const char* type : {"webp", "gif"}) {
    Reply r = upload("x", std::string("seal.") + type);
    // A search with rfind from position 0 can match only at the start, so a result of 0 means that
    // data_url begins with this prefix.
    EXPECT_EQ(r.body["data_url"].get<std::string>().rfind(std::string("data:image/") + type + ";base64,", 0),
              0u);
  }
}

TEST_P(SealTest, TheSwitchDecidesWhetherDocumentsCarryTheSeal) {
  ASSERT_EQ(upload(kPng, "seal.png").status, 200);
  Reply issued =
      svc().post("/api/portal/docs/issue",
                 {{"template_key", "reside"}, {"fields", reside_fields()}, {"use_seal", true}}, admin_);
  const std::string doc = "/api/portal/docs/" + std::to_string(issued.body["id"].get<std::int64_t>());
  EXPECT_EQ(svc().get(doc, admin_).body["seal"]["has_seal"], true);
  // Counted after the issue, so that the last check sees only what the two switch requests add,
  // which must be nothing.
  const std::size_t logs = op_logs().size();

  Reply off = svc().put("/api/portal/docs/seal/settings?enabled=false", json::object(), admin_);
  ASSERT_EQ(off.status, 200) << off.raw;
  EXPECT_EQ(off.body["enabled"], false);
  // Switching off keeps the stored file, so the settings still report a seal while the document
  // already issued shows none.
  EXPECT_EQ(off.body["has_seal"], true);
  EXPECT_EQ(svc().get(doc, admin_).body["seal"],
            json({{"enabled", false}, {"has_seal", false}, {"data_url", ""}}));
  // A request without the enabled parameter switches the seal on.
  EXPECT_EQ(svc().put("/api/portal/docs/seal/settings", json::object(), admin_).body["enabled"], true);
  EXPECT_EQ(op_logs().size(), logs);
}

TEST_P(SealTest, AStoredNameThatIsNoSealNameIsNoSeal) {
  // Files beside and above the seal folder, as a stored name could point at.
  fs::create_directories(folder());
  const fs::path beside = folder().parent_path() / "tamsu.db";
  std::ofstream(beside) << "database";
  const fs::path inside = folder() / "notes.png";
  std::ofstream(inside) << "not ours";
  for (const std::string& name :
       {std::string("../tamsu.db"), std::string("../../tamsu.db"), beside.string(), std::string("notes.png"),
        std::string("seal_") + std::string(32, 'a') + ".png/..",
        std::string("seal_") + std::string(31, 'a') + "g.png"}) {
    // The upload at the end of each round leaves its own row behind, so it is removed before the
    // next bad name goes in.
    sql_exec("DELETE FROM app_settings WHERE k='docs_seal_file'");
    sql_exec("INSERT INTO app_settings (k, v) VALUES ('docs_seal_file', %s)", {name});
    EXPECT_EQ(seal()["has_seal"], false) << name;
    EXPECT_EQ(svc().get("/api/portal/docs/seal/file", admin_).status, 404) << name;
    // Replacing a seal deletes the file named by the old row. This upload is therefore the step
    // that could remove a foreign file, and the two checks after it show that neither was touched.
    ASSERT_EQ(upload(kPng, "seal.png").status, 200) << name;
    EXPECT_TRUE(fs::exists(beside)) << name;
    EXPECT_TRUE(fs::exists(inside)) << name;
  }
  // A name of ours in capitals is ours: the old file goes.
  const std::string ours = "SEAL_" + std::string(32, 'A') + ".PNG";
  std::ofstream(folder() / ours) << "old";
  // The last round's upload left a row, so an UPDATE is enough here.
  sql_exec("UPDATE app_settings SET v=%s WHERE k='docs_seal_file'", {ours});
  EXPECT_EQ(seal()["has_seal"], true);
  ASSERT_EQ(upload(kPng, "seal.png").status, 200);
  EXPECT_FALSE(fs::exists(folder() / ours));
}

TAMSU_ON_BOTH_ENGINES(SealTest);

}  // namespace
}  // namespace tamsu::testing
