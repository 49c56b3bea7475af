// Streamed routes: the handler takes the multipart body part by part (the
// request's body, form and files stay empty), a body beyond the route's cap
// never reaches it, and a refused upload leaves the connection serving the
// next request.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <thread>
#include <vector>

#include "api/core/http.h"

namespace tamsu::http {
namespace {

using json = nlohmann::json;

constexpr const char* kType = "multipart/form-data; boundary=XyZ";
// The uploads' cap here: 256 KiB.
constexpr std::size_t kLimit = 256 * 1024;

std::string form(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::string body;
  for (const auto& [name, value] : parts)
    body += "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"" +
            (name == "file" ? "; filename=\"a.bin\"\r\nContent-Type: image/png" : "") + "\r\n\r\n" + value +
            "\r\n";
  return body + "--XyZ--\r\n";
}

const char* read_name(BodyRead r) {
  switch (r) {
    case BodyRead::complete:
      return "complete";
    case BodyRead::not_multipart:
      return "not_multipart";
    case BodyRead::malformed:
      return "malformed";
    case BodyRead::too_large:
      return "too_large";
  }
  return "?";
}

class StreamedBodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Answers what arrived: each wanted part's name and size, the parts it
    // was given, and how the read ended. Parts named "skip" are declined.
    router_.post_streamed("/api/upload/{id}", Gate::Public, kLimit, [this](Request& req) -> Response {
      json parts = json::array();
      const bool held = !req.body.empty() || !req.files.empty() || !req.form.empty();
      const BodyRead r = req.read_parts(
          [&](const PartHeader& h) {
            if (h.name == "skip") return false;
            parts.push_back(
                {{"name", h.name}, {"filename", h.filename}, {"type", h.content_type}, {"size", 0}});
            return true;
          },
          [&](const char*, std::size_t n) {
            parts.back()["size"] = parts.back()["size"].get<std::size_t>() + n;
            // A part is dropped past 1000 bytes; the next one still arrives.
            return parts.back()["size"].get<std::size_t>() <= 1000;
          });
      last_read_ = read_name(r);
      return json{{"parts", parts},
                  {"read", read_name(r)},
                  {"held", held},
                  {"again", read_name(req.read_parts(nullptr, nullptr))}};
    });
    // Refuses before reading anything.
    router_.post_streamed("/api/refuse", Gate::Public, kLimit,
                          [](Request&) -> Response { throw ApiError(400, "不收"); });
    router_.get("/api/ping", Gate::Public, [](Request&) -> Response { return json{{"pong", true}}; });
    ServerOptions opts;
    opts.worker_threads = 4;
    opts.max_body_bytes = 1u << 20;
    server_ = std::make_unique<Server>(router_, opts);
    port_ = server_->bind("127.0.0.1", 0);
    thread_ = std::thread([this] { server_->serve(); });
  }
  void TearDown() override {
    server_->stop();
    thread_.join();
  }

  Router router_;
  std::string last_read_;
  std::unique_ptr<Server> server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(StreamedBodyTest, PartsArriveInOrderAndDeclinedOnesAreSkipped) {
  httplib::Client cli("127.0.0.1", port_);
  auto r = cli.Post(
      "/api/upload/1",
      form({{"a", "12345"}, {"skip", "xx"}, {"file", std::string(100 * 1024, 'z')}, {"b", "1"}}), kType);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const json body = json::parse(r->body);
  EXPECT_EQ(body["read"], "complete");
  EXPECT_EQ(body["again"], "malformed");  // the body is read once
  EXPECT_EQ(body["held"], false);
  json parts = body["parts"];
  ASSERT_EQ(parts.size(), 3u) << parts.dump();
  // The file's bytes stopped soon after it was declined.
  const std::size_t file_size = parts[1]["size"];
  EXPECT_GT(file_size, 1000u);
  EXPECT_LT(file_size, 20000u);
  parts[1].erase("size");
  EXPECT_EQ(parts, (json{{{"name", "a"}, {"filename", ""}, {"type", ""}, {"size", 5}},
                         {{"name", "file"}, {"filename", "a.bin"}, {"type", "image/png"}},
                         {{"name", "b"}, {"filename", ""}, {"type", ""}, {"size", 1}}}));
}

TEST_F(StreamedBodyTest, BodiesThatAreNotAFormEndTheReadAndTooLargeOnesAreRefused) {
  httplib::Client cli("127.0.0.1", port_);
  struct Case {
    std::string body, type, read;
  };
  const std::vector<Case> cases = {
      {R"({"a": 1})", "application/json", "not_multipart"},
      {"", "application/json", "not_multipart"},
      {form({{"a", "1"}}).substr(0, 30), kType, "malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read + " " + c.type);
    auto r = cli.Post("/api/upload/1", c.body, c.type.c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(json::parse(r->body)["read"], c.read);
  }

  // Beyond the cap, by its length or while a chunked body arrives, the frame
  // answers itself and the handler never runs.
  last_read_.clear();
  auto declared = cli.Post("/api/upload/1", form({{"file", std::string(300 * 1024, 'z')}}), kType);
  ASSERT_TRUE(declared);
  EXPECT_EQ(declared->status, 413);
  httplib::Client chunking("127.0.0.1", port_);
  auto chunked = chunking.Post(
      "/api/upload/1",
      [](size_t offset, httplib::DataSink& sink) {
        const std::string chunk = offset == 0
                                      ? "--XyZ\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\n"
                                      : std::string(8192, 'z');
        if (offset > 300 * 1024) {
          sink.done();
          return true;
        }
        sink.write(chunk.data(), chunk.size());
        return true;
      },
      kType);
  if (chunked) EXPECT_EQ(chunked->status, 413);
  EXPECT_EQ(last_read_, "");
}

TEST_F(StreamedBodyTest, AnUnreadBodyIsDroppedAndTheConnectionServesTheNextRequest) {
  httplib::Client cli("127.0.0.1", port_);
  cli.set_keep_alive(true);
  for (int i = 0; i < 3; ++i) {
    auto refused = cli.Post("/api/refuse", form({{"file", std::string(30000, 'z')}}), kType);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(json::parse(refused->body)["detail"], "不收");
    auto ping = cli.Get("/api/ping");
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->status, 200);
  }
}

}  // namespace
}  // namespace tamsu::http
