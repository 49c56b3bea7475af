// Attachments: uploads written to the upload folder with a name of the
// service's own, the size limit, downloads and image previews that no
// stored or uploaded name can turn into something else, and deleting, on
// both database engines.
#include "api/registry/attachments.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/helpers/service_test.h"
#include "tests/helpers/test_service.h"

namespace tamsu::registry {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using tamsu::testing::Backend;
using tamsu::testing::Reply;

// The same text goes into the Content-Type header and between the parts. It must not occur inside
// any part's value, or the body would be split there.
constexpr const char* kBoundary = "----tamsuBoundary7MA4YWxk";

// One form field or file. The defaults on the last two members let a plain field be written as
// just a name and a value.
struct Part {
  std::string name;
  std::string value;
  std::string filename = {};  // a file part when set
  std::string content_type = {};
};

// Builds the body in the order given, which lets a test put the file before the other fields.
// Names are written unescaped, so a quote in one would end the attribute early.
std::string multipart(const std::vector<Part>& parts) {
  std::string body;
  for (const auto& p : parts) {
    body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    // An empty file name leaves the attribute out altogether, so the part looks like a plain
    // field. One test uses this for a file sent without a name.
    if (!p.filename.empty()) body += "; filename=\"" + p.filename + "\"";
    body += "\r\n";
    if (!p.content_type.empty()) body += "Content-Type: " + p.content_type + "\r\n";
    body += "\r\n" + p.value + "\r\n";
  }
  // Two extra dashes after the last boundary mark the end of the form; the test with the cut body
  // removes exactly this part.
  return body + "--" + kBoundary + "--\r\n";
}

// The answer's header lines as they were sent: the test client decodes
// percent signs in header values, which would hide the encoded names.
std::map<std::string, std::string> wire_headers(int port, const std::string& path, const std::string& token) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::map<std::string, std::string> out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // Connection: close matters: the read loop below stops only when the service closes the
    // connection, and a connection kept alive would leave it waiting.
    const std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                            "\r\nConnection: close\r\n\r\n";
    (void)!::write(fd, req.data(), req.size());
    std::string answer;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
    const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    // Starting at the first line break skips the status line. Each round takes the text between
    // two breaks; the last line has no break after it, so end is npos and the loop stops.
    for (std::size_t at = head.find("\r\n"); at != std::string::npos;) {
      const std::size_t end = head.find("\r\n", at + 2);
      const std::string line =
          head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
      if (auto colon = line.find(':'); colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        out[name] = line.substr(line.find_first_not_of(' ', colon + 1));
      }
      at = end;
    }
  }
  ::close(fd);
  return out;
}

class AttachmentsTest : public tamsu::testing::ServiceTest {
 protected:
  // Sends the parts as they are, as the administrator unless another token is given. The boundary
  // in the header has to be the one multipart() writes.
  Reply upload(const std::vector<Part>& parts, const std::string& token = "") {
    return svc().raw("POST", "/api/attachments", multipart(parts),
                     {{"Authorization", "Bearer " + (token.empty() ? admin_ : token)},
                      {"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary}});
  }
  // The usual form: a resident's file.
  Reply upload_file(const std::string& filename, const std::string& data, const std::string& type = "",
                    const std::string& entity_type = "resident") {
    return upload({{"entity_type", entity_type},
                   {"entity_id", "7"},
                   {"category", "证件"},
                   {"remark", "备注"},
                   {"file", data, filename, type}});
  }

  // Read from the running service's configuration, so the tests look at the folder the service
  // writes to.
  fs::path folder() { return svc().config().upload_dir; }
  // Iterating over a folder that does not exist throws, so a test that has removed the folder must
  // check for it first. The order of the names is unspecified.
  std::vector<std::string> stored_files() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder())) names.push_back(e.path().filename().string());
    return names;
  }
  // A missing row throws through at(0), which ends the test instead of comparing against nothing.
  db::Row row(std::int64_t id) { return sql_rows("SELECT * FROM attachments WHERE id=%s", {id}).at(0); }
  Reply get(const std::string& path) { return svc().get(path, admin_); }
  std::string disposition(const std::string& path) {
    return wire_headers(svc().port(), path, admin_)["content-disposition"];
  }

  // A row pointing at a file written here, as a restored database may hold.
  std::int64_t stored_row(const std::string& file_name, const std::string& stored_name,
                          const std::string& mime = "") {
    return sql_insert(
        "INSERT INTO attachments (entity_type, entity_id, file_name, stored_name, mime_type, file_size) "
        "VALUES ('resident', 1, %s, %s, %s, 3)",
        {file_name, stored_name, mime});
  }
};

TEST_P(AttachmentsTest, UploadListDownloadPreviewAndDelete) {
  // The declared type contradicts the name on purpose of the later checks: it is recorded, but the
  // preview must not use it.
  auto r = upload_file("照片.JPG", "\xFF\xD8\xFFjpeg-bytes", "text/html");
  ASSERT_EQ(r.status, 200) << r.raw;
  const auto id = r.body["id"].get<std::int64_t>();
  EXPECT_EQ(r.body["file_name"], "照片.JPG");
  const db::Row stored = row(id);
  const std::string stored_name = stored["stored_name"];
  // Eight digits, an underscore and 32 hexadecimal digits, then the extension with its case kept.
  // Nothing of the uploaded base name 照片 remains.
  EXPECT_TRUE(std::regex_match(stored_name, std::regex(R"(\d{8}_[0-9a-f]{32}\.JPG)"))) << stored_name;
  EXPECT_EQ(stored["entity_type"], "resident");
  EXPECT_EQ(stored["entity_id"], 7);
  EXPECT_EQ(stored["category"], "证件");
  EXPECT_EQ(stored["remark"], "备注");
  EXPECT_EQ(stored["mime_type"], "text/html");
  // Three leading bytes plus the ten of "jpeg-bytes"; the size is counted from the content
  // received.
  EXPECT_EQ(stored["file_size"], 13);
  EXPECT_EQ(stored["user_id"], 1);
  EXPECT_EQ(stored_files(), std::vector<std::string>{stored_name});
  EXPECT_EQ(
      last_log(),
      (json{{"action", "upload"}, {"target_type", "attachment"}, {"target_id", id}, {"detail", "照片.JPG"}}));

  // A second file for the same record, so the list has an order to show: the newer one comes
  // first.
  const auto newer = upload_file("说明.pdf", "%PDF-1.4", "application/pdf").body["id"].get<std::int64_t>();
  auto list = get("/api/attachments?entity_type=resident&entity_id=7");
  ASSERT_EQ(list.status, 200);
  ASSERT_EQ(list.body["items"].size(), 2u);
  EXPECT_EQ(list.body["items"][0]["id"], newer);
  EXPECT_TRUE(list.body["items"][0]["operator_name"].is_string());
  EXPECT_TRUE(std::regex_match(list.body["items"][1]["created_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
  // The kind and the id select together, so a household with the same number 7 has no files.
  // Leaving out either parameter is a 422 rather than a wider list.
  EXPECT_TRUE(get("/api/attachments?entity_type=household&entity_id=7").body["items"].empty());
  EXPECT_EQ(get("/api/attachments?entity_type=resident").status, 422);
  EXPECT_EQ(get("/api/attachments?entity_id=7").status, 422);

  // The preview goes by the extension alone: an image type whatever the
  // uploader declared, and never sniffed.
  auto preview = get("/api/attachments/" + std::to_string(id) + "/preview");
  ASSERT_EQ(preview.status, 200);
  EXPECT_EQ(preview.raw, "\xFF\xD8\xFFjpeg-bytes");
  EXPECT_EQ(preview.headers["content-type"], "image/jpeg");
  EXPECT_EQ(preview.headers["x-content-type-options"], "nosniff");
  // The name travels percent-encoded as UTF-8, three bytes for each of the two characters, with
  // the extension left readable.
  EXPECT_EQ(disposition("/api/attachments/" + std::to_string(id) + "/preview"),
            "inline; filename*=UTF-8''%E7%85%A7%E7%89%87.JPG");
  auto pdf = get("/api/attachments/" + std::to_string(newer) + "/preview");
  EXPECT_EQ(pdf.status, 400);
  EXPECT_EQ(pdf.body["detail"], "仅支持预览图片附件，其他类型请下载");

  // A download, unlike the preview, answers with the type recorded at upload and is marked as an
  // attachment.
  auto download = get("/api/attachments/" + std::to_string(newer) + "/download");
  ASSERT_EQ(download.status, 200);
  EXPECT_EQ(download.raw, "%PDF-1.4");
  EXPECT_EQ(download.headers["content-type"], "application/pdf");
  EXPECT_EQ(disposition("/api/attachments/" + std::to_string(newer) + "/download"),
            "attachment; filename*=UTF-8''%E8%AF%B4%E6%98%8E.pdf");

  // Deleting takes both the row and its own file; the PDF is the one file left.
  ASSERT_EQ(svc().del("/api/attachments/" + std::to_string(id), admin_).status, 200);
  EXPECT_EQ(stored_files().size(), 1u);
  EXPECT_TRUE(sql_rows("SELECT id FROM attachments WHERE id=%s", {id}).empty());
  EXPECT_EQ(
      last_log(),
      (json{{"action", "delete"}, {"target_type", "attachment"}, {"target_id", id}, {"detail", "照片.JPG"}}));
  // The empty tail stands for deleting again, the others for reading. With the row gone all three
  // report the attachment as missing, which differs from the message for a row whose file is lost.
  for (const char* tail : {"", "/download", "/preview"}) {
    auto gone = svc().raw(tail[0] ? "GET" : "DELETE", "/api/attachments/" + std::to_string(id) + tail, "",
                          {{"Authorization", "Bearer " + admin_}});
    EXPECT_EQ(gone.status, 404) << tail;
    EXPECT_EQ(gone.body["detail"], "附件不存在") << tail;
  }
}

TEST_P(AttachmentsTest, TheStoredNameKeepsOnlyLettersAndDigitsOfTheExtension) {
  struct Case {
    std::string upload_name;
    std::string extension;  // of the stored name
    std::string file_name;  // as recorded
  };
  // The extension is what follows the last dot, reduced to ASCII letters and digits and cut to
  // eight: "p h/p" becomes php and abcdefghijk becomes abcdefgh. If nothing remains, as with 文档,
  // the dot goes too. The recorded name stays as uploaded, and a file without a name is recorded
  // as file.bin.
  const std::vector<Case> cases = {
      {"scan.pdf", ".pdf", "scan.pdf"},
      {"archive.tar.gz", ".gz", "archive.tar.gz"},
      {"noextension", "", "noextension"},
      {"trailing.", "", "trailing."},
      {"a.abcdefghijk", ".abcdefgh", "a.abcdefghijk"},
      {"x.p h/p", ".php", "x.p h/p"},
      {"..\\..\\evil.j\\pg", ".jpg", "..\\..\\evil.j\\pg"},
      {"x.;%00", ".00", "x.;%00"},
      {"x.文档", "", "x.文档"},
      {"", ".bin", "file.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.upload_name);
    // A part without a file name is still the file.
    auto r = upload({{"entity_type", "house"}, {"entity_id", "1"}, {"file", "data", c.upload_name, ""}});
    ASSERT_EQ(r.status, 200) << r.raw;
    const db::Row stored = row(r.body["id"]);
    const std::string name = stored["stored_name"];
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{8}_[0-9a-f]{32})" + c.extension))) << name;
    EXPECT_EQ(stored["file_name"], c.file_name);
    EXPECT_TRUE(fs::exists(folder() / name));
  }
  // As many files as uploads, so no stored name was used twice.
  EXPECT_EQ(stored_files().size(), cases.size());
}

TEST_P(AttachmentsTest, RefusedUploadsLeaveNoFileBehind) {
  // 20 × 1024 × 1024 bytes, exactly the limit, which is still accepted; the first case below adds
  // one byte.
  const std::string max(20971520, 'a');
  auto r = upload_file("big.bin", max);
  ASSERT_EQ(r.status, 200) << r.raw.substr(0, 200);
  EXPECT_EQ(row(r.body["id"])["file_size"], 20971520);
  ASSERT_EQ(stored_files().size(), 1u);
  // Clears away the accepted upload, so that any file found later must come from a refused one.
  sql_exec("DELETE FROM attachments");
  fs::remove_all(folder());  // made again on the next upload

  struct Case {
    std::string what;
    std::vector<Part> parts;
    int status;
    std::string detail;  // "" for field errors
  };
  // With the file sent ahead of the kind, the refusal still has to leave nothing on disk. An id of
  // 99999999999 is a number but exceeds 32 bits, and the category is one character over 64.
  const std::vector<Case> cases = {
      {"one byte too many",
       {{"entity_type", "resident"}, {"entity_id", "1"}, {"file", max + "a", "big.bin"}},
       400,
       "文件不能超过 20MB"},
      {"an unknown record kind",
       {{"entity_type", "user"}, {"entity_id", "1"}, {"file", "x", "a.txt"}},
       400,
       "不支持的附件对象"},
      {"the kind after the file",
       {{"file", "x", "a.txt"}, {"entity_id", "1"}, {"entity_type", "../x"}},
       400,
       "不支持的附件对象"},
      {"an empty file", {{"entity_type", "visit"}, {"entity_id", "1"}, {"file", "", "a.txt"}}, 400, "空文件"},
      {"no file", {{"entity_type", "visit"}, {"entity_id", "1"}}, 422, ""},
      {"no record id", {{"entity_type", "visit"}, {"file", "x", "a.txt"}}, 422, ""},
      {"a record id that is no number",
       {{"entity_type", "visit"}, {"entity_id", "x"}, {"file", "x", "a.txt"}},
       422,
       ""},
      {"a record id out of range",
       {{"entity_type", "visit"}, {"entity_id", "99999999999"}, {"file", "x", "a.txt"}},
       422,
       ""},
      {"a category too long",
       {{"entity_type", "visit"},
        {"entity_id", "1"},
        {"category", std::string(65, 'c')},
        {"file", "x", "a.txt"}},
       422,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = upload(c.parts);
    EXPECT_EQ(r.status, c.status) << r.raw.substr(0, 300);
    // A broken rule gives a single message, while field errors come as an array; an empty detail
    // in the case selects the second form.
    if (!c.detail.empty())
      EXPECT_EQ(r.body["detail"], c.detail);
    else
      EXPECT_TRUE(r.body["detail"].is_array()) << r.raw;
    // The folder was removed above and may not have been made again, in which case there is
    // nothing to list.
    if (fs::exists(folder())) {
      EXPECT_TRUE(stored_files().empty());
    }
  }

  // Bodies that are no upload form at all.
  const std::map<std::string, std::string> json_type = {{"Authorization", "Bearer " + admin_}};
  EXPECT_EQ(svc().raw("POST", "/api/attachments", R"({"entity_type":"resident"})", json_type).status, 422);
  // The first 150 bytes end inside the headers of the second part: the first part takes 93 and the
  // second would end at 177. The closing boundary is missing, so the form is unreadable and gets
  // 400, not the 422 of a body of another type.
  auto cut = svc().raw(
      "POST", "/api/attachments",
      multipart({{"entity_type", "resident"}, {"entity_id", "1"}, {"file", "x", "a.txt"}}).substr(0, 150),
      {{"Authorization", "Bearer " + admin_},
       {"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary}});
  EXPECT_EQ(cut.status, 400);

  // The row cannot be written: the file written before it goes again.
  sql_exec("DELETE FROM op_logs");
  // A trigger makes the insert fail inside the database, after the request has passed its checks.
  // The two engines have different syntax for raising an error, hence two statements.
  if (GetParam() == Backend::sqlite)
    sql_exec(
        "CREATE TRIGGER refuse_attachment BEFORE INSERT ON attachments BEGIN SELECT RAISE(ABORT, 'no'); END");
  else
    sql_exec(
        "CREATE TRIGGER refuse_attachment BEFORE INSERT ON attachments FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='no'");
  r = upload_file("a.txt", "some text");
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(stored_files().empty());
  EXPECT_TRUE(sql_rows("SELECT id FROM attachments").empty());
  EXPECT_TRUE(op_logs("attachment").empty());
}

TEST_P(AttachmentsTest, StoredNamesAndTypesCannotReachOutsideTheFolderOrIntoTheHeaders) {
  // Three targets: a proper file in the folder, a file beside the folder, and a link inside the
  // folder that leads to the one outside.
  std::ofstream(folder() / "20240101_ok.txt") << "abc";
  std::ofstream(folder().parent_path() / "secret.txt") << "secret";
  fs::create_symlink(folder().parent_path() / "secret.txt", folder() / "20240101_link.txt");
  struct Case {
    std::string stored_name;
    int status;
  };
  // The absolute path is a case of its own, because joining one to a folder with std::filesystem
  // replaces the folder. An empty name and "." would point at the folder itself. The link has a
  // harmless name and is refused for where it leads.
  const std::vector<Case> cases = {
      {"20240101_ok.txt", 200},
      {"../secret.txt", 404},
      {"20240101_link.txt", 404},
      {"", 404},
      {".", 404},
      {(folder().parent_path() / "secret.txt").string(), 404},
      {"missing.txt", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored_name);
    // The recorded name is a.png throughout, so the preview accepts the extension and the outcome
    // depends on the stored name alone.
    const auto id = stored_row("a.png", c.stored_name);
    for (const char* route : {"/download", "/preview"}) {
      auto r = get("/api/attachments/" + std::to_string(id) + route);
      EXPECT_EQ(r.status, c.status) << route;
      if (c.status == 200)
        EXPECT_EQ(r.raw, "abc");
      else
        EXPECT_EQ(r.body["detail"], "文件已丢失");
    }
  }
  // Deleting such a row removes nothing outside the folder.
  const auto outside = stored_row("a.png", "../secret.txt");
  EXPECT_EQ(svc().del("/api/attachments/" + std::to_string(outside), admin_).status, 200);
  EXPECT_TRUE(fs::exists(folder().parent_path() / "secret.txt"));

  // Names and types as another program may have stored them.
  struct Header {
    std::string file_name, mime, disposition, type;
  };
  // The quote and the line break are dropped from the name, and the colon and space are encoded,
  // so it stays within one header. A type containing a line break, or an empty one, is replaced by
  // application/octet-stream. An empty name leaves a bare "attachment".
  const std::vector<Header> headers = {
      {"a\"b\r\nSet-Cookie: x.txt", "text/plain\r\nSet-Cookie: y",
       "attachment; filename*=UTF-8''abSet-Cookie%3A%20x.txt", "application/octet-stream"},
      {"报告 (1).docx", "", "attachment; filename*=UTF-8''%E6%8A%A5%E5%91%8A%20%281%29.docx",
       "application/octet-stream"},
      {"", "image/png", "attachment", "image/png"},
  };
  for (const auto& h : headers) {
    SCOPED_TRACE(h.file_name);
    const auto id = stored_row(h.file_name, "20240101_ok.txt", h.mime);
    auto r = get("/api/attachments/" + std::to_string(id) + "/download");
    ASSERT_EQ(r.status, 200);
    // Asked for a second time over the plain socket, because this comparison needs the percent
    // signs as sent.
    EXPECT_EQ(disposition("/api/attachments/" + std::to_string(id) + "/download"), h.disposition);
    EXPECT_EQ(r.headers["content-type"], h.type);
    EXPECT_EQ(r.headers.count("set-cookie"), 0u);
  }

  // Previews: image extensions only, whatever type is stored.
  struct Preview {
    std::string file_name, mime;
    int status;
    std::string type;
  };
  // Case is ignored in the extension, and only the last one counts, so h.png.exe is refused. A
  // name without a dot has none. SVG is refused although its type is an image type, as such a file
  // can carry scripts. Where a preview is allowed, the type comes from the extension, as with
  // a.png stored as text/html.
  const std::vector<Preview> previews = {
      {"a.png", "text/html", 200, "image/png"}, {"b.GIF", "", 200, "image/gif"},
      {"c.webp", "", 200, "image/webp"},        {"d.bmp", "", 200, "image/bmp"},
      {"e.jpeg", "", 200, "image/jpeg"},        {"f.svg", "image/svg+xml", 400, ""},
      {"g.html", "image/png", 400, ""},         {"png", "image/png", 400, ""},
      {"h.png.exe", "image/png", 400, ""},
  };
  for (const auto& p : previews) {
    SCOPED_TRACE(p.file_name);
    // All rows share one file holding "abc" under a .txt name, so neither the content nor the
    // stored name plays a part in the decision.
    const auto id = stored_row(p.file_name, "20240101_ok.txt", p.mime);
    auto r = get("/api/attachments/" + std::to_string(id) + "/preview");
    EXPECT_EQ(r.status, p.status);
    if (p.status == 200) {
      EXPECT_EQ(r.headers["content-type"], p.type);
      EXPECT_EQ(r.headers["x-content-type-options"], "nosniff");
    }
  }
}

// Both engines matter here as well: the rows, the log and the trigger that refuses an insert are
// tried on each.
TAMSU_ON_BOTH_ENGINES(AttachmentsTest);

}  // namespace
}  // namespace tamsu::registry
