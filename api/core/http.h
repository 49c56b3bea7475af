// The HTTP frame: routes with their gates and body caps, requests with typed
// access to their parameters, the error form, and the server. Its parts:
//   request.cpp      errors, Request, Response
//   router.cpp       registration, matching, the gate (admit), dispatch
//   multipart.cpp    upload bodies: parts into files/form, or streamed
//   server.cpp       Beast I/O: deadlines, caps, connections (workers.cpp runs handlers)
//   http_client.cpp  a plain call, for the health wait and tests
// Only server.cpp and http_client.cpp see the HTTP libraries, so a change to
// a feature recompiles one file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tamsu::http {

using json = nlohmann::json;

// A failure a handler reports to the caller: an HTTP status and `detail`
// (a Chinese message, or a list of field errors for 422).
class ApiError : public std::runtime_error {
 public:
  ApiError(int status, std::string message);
  ApiError(int status, const char* message) : ApiError(status, std::string(message)) {}
  ApiError(int status, json detail);
  int status() const { return status_; }
  const json& detail() const { return detail_; }

 private:
  int status_;
  json detail_;
};

// A text field of the caller's (in a JSON body or an upload form) whose
// bytes are not UTF-8: a 400 naming the field, by the label the service
// declared for it (Router::set_field_labels), else by its name. Text the
// service builds from a request (log details, file names) is never refused
// so: it carries U+FFFD in place of the bad bytes (text::valid_utf8).
class NotTextError : public ApiError {
 public:
  // `field` empty: the body as a whole.
  explicit NotTextError(std::string field);
  const std::string& field() const { return field_; }
  // The answer's message, naming the field as `label`.
  static std::string message(const std::string& label);

 private:
  std::string field_;
};

// One field error of a failed type validation, as in `detail` of a 422.
struct FieldError {
  std::vector<std::string> loc;  // e.g. {"query", "page"} or {"body", "name"}
  std::string msg;
  std::string type;
};
// The 422 answer for one or more field errors.
ApiError validation_error(const std::vector<FieldError>& errors);
ApiError validation_error(std::vector<std::string> loc, std::string msg, std::string type);

// Who may call a route. Every route declares its gate where it is registered,
// so that the route table can be listed and checked.
enum class Gate {
  Public,  // no sign-in
  User,    // any signed-in, enabled account
  Write,   // refuses read-only accounts
  Admin,   // administrators only
  // The finance area (cash book, reimbursement register): a finance clerk
  // with a valid unlock token for that account in `X-Portal-Unlock`.
  Finance,
  FinanceWrite,  // Finance, and not a read-only account
};
const char* gate_name(Gate g);

struct UploadedFile {
  std::string filename;
  std::string content_type;
  std::string content;
};

// A multipart body handed to its route part by part, for uploads that go
// straight to disk (Router::post_streamed): the route sees each part's bytes
// once and keeps what it wants, and `body`, `form` and `files` stay empty.
struct PartHeader {
  std::string name;
  std::string filename;  // empty for a text field
  std::string content_type;
};
// Called as each part begins: whether the handler wants its bytes.
using PartStart = std::function<bool(const PartHeader&)>;
// The part's bytes, piece by piece; false drops the rest of that part.
using PartData = std::function<bool(const char* data, std::size_t size)>;
enum class BodyRead {
  complete,
  not_multipart,  // the body was not a form (or there was none)
  malformed,      // cut off, or not valid multipart
  too_large,      // beyond the route's body limit
};
// Reads the whole body once; a second call reads nothing and answers malformed.
using PartReader = std::function<BodyRead(const PartStart&, const PartData&)>;

class Request {
 public:
  std::string method;
  std::string path;
  std::string body;
  std::string remote_addr;
  std::map<std::string, std::string> path_params;
  std::multimap<std::string, std::string> query;
  // Upload routes only (Router::post_upload): the form's text fields and files.
  std::multimap<std::string, std::string> form;
  std::map<std::string, UploadedFile> files;
  // Header names lower-cased.
  std::map<std::string, std::string> headers;
  // The signed-in account as the gate found it (null on public routes).
  json user;
  // Streamed routes only: their body (see PartReader).
  PartReader read_parts;

  std::optional<std::string> header(std::string_view name) const;

  // Path parameters are integers (record ids): anything else is a 422.
  std::int64_t path_int(const std::string& name) const;
  std::string path_str(const std::string& name) const;

  std::optional<std::string> query_str(const std::string& name) const;
  std::vector<std::string> query_all(const std::string& name) const;
  // Typed query parameters: a value that does not parse is a 422.
  std::optional<std::int64_t> query_int(const std::string& name) const;
  std::optional<double> query_float(const std::string& name) const;
  std::optional<bool> query_bool(const std::string& name) const;
  std::int64_t query_int_or(const std::string& name, std::int64_t fallback) const;
  bool query_bool_or(const std::string& name, bool fallback) const;
  // An integer within [min, max]; outside it, or not an integer, is a 422.
  std::int64_t query_int_in(const std::string& name, std::int64_t fallback, std::int64_t min,
                            std::int64_t max) const;
  // A text parameter, "" when absent.
  std::string query_text(const std::string& name) const;

  // The body parsed as JSON; a body that is not JSON is a 422.
  const json& json_body() const;
  // The body as a JSON object; anything else is a 422.
  const json& json_object() const;

 private:
  mutable std::optional<json> parsed_body_;
};

struct Response {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;

  Response() = default;
  // Handlers answer JSON by returning it.
  Response(const json& j, int status_code = 200);  // NOLINT(google-explicit-constructor)
  static Response bytes(std::string data, std::string content_type, std::string download_name = "");
};

using Handler = std::function<Response(Request&)>;
// Runs the gate for a request: fills `req.user` or throws ApiError.
using Authorizer = std::function<void(Request&, Gate)>;

// The largest request bodies, checked while the body arrives and before it
// is kept: a JSON form, the sign-in, and the uploads (a multipart file plus
// its form fields and part headers). A route that reads more than a JSON
// form declares its cap where it is registered.
inline constexpr std::size_t kJsonBodyLimit = 1u << 20;
inline constexpr std::size_t kSignInBodyLimit = 64u << 10;
inline constexpr std::size_t kMultipartOverhead = 64u << 10;
inline constexpr std::size_t kSpreadsheetBodyLimit = 32u << 20;
inline constexpr std::size_t kAttachmentBodyLimit = (20u << 20) + kMultipartOverhead;
inline constexpr std::size_t kBackupBodyLimit = (200u << 20) + kMultipartOverhead;

// How a route takes its body.
enum class BodyKind {
  json,      // as text in `body` (Request::json_body)
  upload,    // a multipart form held whole: its parts in `files` and `form`
  streamed,  // a multipart form handed over part by part (Request::read_parts)
};

struct Route {
  std::string method;
  std::string pattern;
  Gate gate;
  Handler handler;
  // The largest body the route reads, as registered.
  std::size_t max_body = kJsonBodyLimit;
  BodyKind body = BodyKind::json;
  // Pattern split at "/": a segment "{name}" matches one path segment.
  std::vector<std::string> segments;
  int literal_count = 0;
};

class Router {
 public:
  // Registers a route that reads at most a JSON form (kJsonBodyLimit). A
  // second route with the same method and path is a programming error: it
  // throws std::logic_error at start-up.
  void add(std::string method, std::string pattern, Gate gate, Handler handler);
  void get(std::string pattern, Gate gate, Handler h) { add("GET", std::move(pattern), gate, std::move(h)); }
  void post(std::string pattern, Gate gate, Handler h) {
    add("POST", std::move(pattern), gate, std::move(h));
  }
  void put(std::string pattern, Gate gate, Handler h) { add("PUT", std::move(pattern), gate, std::move(h)); }
  void patch(std::string pattern, Gate gate, Handler h) {
    add("PATCH", std::move(pattern), gate, std::move(h));
  }
  void del(std::string pattern, Gate gate, Handler h) {
    add("DELETE", std::move(pattern), gate, std::move(h));
  }

  // Routes with a body cap of their own (bytes, including any multipart
  // overhead). A cap of 0 is a programming error (std::logic_error), since
  // an upload without one would read whatever arrives.
  // A JSON POST with another cap than a form's (the sign-in's is smaller).
  void post(std::string pattern, Gate gate, std::size_t max_body, Handler h);
  // A POST whose multipart body the frame splits into `files` and `form`.
  // Only such routes get them: any other route's body stays text.
  void post_upload(std::string pattern, Gate gate, std::size_t max_body, Handler h);
  // A POST that takes its multipart body part by part (Request::read_parts).
  void post_streamed(std::string pattern, Gate gate, std::size_t max_body, Handler h);

  const std::vector<Route>& routes() const { return routes_; }
  // The route a method and path go to, or null; `path_known` tells whether
  // the path exists for another method.
  const Route* find(const std::string& method, const std::string& path, bool* path_known = nullptr) const;
  // Runs the gate a request's route asks for, before its body is read:
  // the refusal in the error form, or nothing when the request may go on.
  std::optional<Response> admit(Request& req) const;
  void set_authorizer(Authorizer a) { authorize_ = std::move(a); }
  // Runs before the gate of every route but the public ones (the service
  // finishes its schema steps there when they could not run at start).
  void set_before_gate(std::function<void()> f) { before_gate_ = std::move(f); }
  // The words a refusal names a field by ("name" → "姓名").
  void set_field_labels(std::function<std::string(const std::string&)> label_of) {
    label_of_ = std::move(label_of);
  }

  // Finds the route, runs its gate, hands it the body as it takes it (the
  // parts of an upload), runs its handler, and turns every failure into the
  // error form. Never throws.
  Response dispatch(Request& req) const;

 private:
  void add_route(std::string method, std::string pattern, Gate gate, Handler handler, std::size_t max_body,
                 BodyKind body);
  template <class Fn>
  Response guarded(const Request& req, Fn&& fn) const;

  std::vector<Route> routes_;
  Authorizer authorize_;
  std::function<void()> before_gate_;
  std::function<std::string(const std::string&)> label_of_;
};

// The error form for a status and a message.
Response error_response(int status, const json& detail);

struct ServerOptions {
  // Threads that run handlers. Connections are read and written by a few
  // I/O threads (io_threads, 0: by the number of cores), so a slow peer
  // never holds a worker; one peer's requests take at most three quarters
  // of the workers while others wait.
  int worker_threads = 32;
  int io_threads = 0;
  // A ceiling over every route's body cap.
  std::size_t max_body_bytes = kBackupBodyLimit;
  // An idle keep-alive connection is closed after this.
  int keep_alive_seconds = 5;
  int keep_alive_max_requests = 1000;
  // From the first byte of a request to the end of its header.
  int header_seconds = 10;
  // A body may take this long, and longer at a rate of at least
  // min_body_bytes_per_second for large ones; answers likewise.
  int body_seconds = 30;
  std::size_t min_body_bytes_per_second = 256u << 10;
  // Request line and header fields together; the number of fields.
  std::size_t max_header_bytes = 16u << 10;
  std::size_t max_header_fields = 100;
  // Open connections in all and from one address; the local client
  // (127.0.0.1, ::1) may have local_peer_connections.
  int max_connections = 512;
  int peer_connections = 32;
  int local_peer_connections = 256;
};

// The HTTP server over a router, with the permissive cross-origin policy.
class Server {
 public:
  Server(const Router& router, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds host:port (port 0 picks a free one); returns the bound port or throws
  // std::runtime_error with the reason.
  int bind(const std::string& host, int port);
  // Serves until stop(); returns false when serving failed.
  bool serve();
  void stop();
  bool running() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A plain HTTP call, for the start-up's health wait and for tests.
struct ClientResult {
  int status = 0;  // 0 when no answer arrived
  std::string body;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string error;                           // why no answer arrived
};
ClientResult call(const std::string& host, int port, const std::string& method, const std::string& path,
                  const std::string& body = "", const std::map<std::string, std::string>& headers = {},
                  double timeout_seconds = 10.0);

}  // namespace tamsu::http
