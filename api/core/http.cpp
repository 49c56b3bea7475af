#include "api/core/http.h"

#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <thread>

namespace tamsu::http {

namespace {

// JSON goes out with its charset named. This also keeps the HTTP library
// from compressing it on its own: given "br" in Accept-Encoding (desktop Qt
// clients send it) it picks brotli at its slowest setting, which took half a
// second for one page of 200 residents. Answers stay uncompressed; on
// loopback and an office LAN that is the faster choice.
constexpr const char* kJsonContentType = "application/json; charset=utf-8";

std::string wire_content_type(const std::string& type) {
  return type == "application/json" ? std::string(kJsonContentType) : type;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string trim_copy(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    if (i >= path.size()) break;
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    out.emplace_back(path.substr(i, j - i));
    i = j;
  }
  return out;
}

bool is_param_segment(const std::string& seg) {
  return seg.size() > 2 && seg.front() == '{' && seg.back() == '}';
}

std::optional<std::int64_t> parse_int(std::string_view text) {
  std::string t = trim_copy(text);
  if (t.empty()) return std::nullopt;
  const char* b = t.data();
  const char* e = t.data() + t.size();
  if (*b == '+') ++b;
  std::int64_t v = 0;
  auto [ptr, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || ptr != e) return std::nullopt;
  return v;
}

std::optional<double> parse_float(std::string_view text) {
  std::string t = trim_copy(text);
  if (t.empty()) return std::nullopt;
  double v = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<bool> parse_bool(std::string_view text) {
  std::string t = lower(trim_copy(text));
  if (t == "true" || t == "1" || t == "yes" || t == "on") return true;
  if (t == "false" || t == "0" || t == "no" || t == "off") return false;
  return std::nullopt;
}

// Text that is not valid UTF-8 is replaced rather than failing the answer.
std::string dump_json(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

ApiError::ApiError(int status, std::string message)
    : std::runtime_error(message), status_(status), detail_(std::move(message)) {}

ApiError::ApiError(int status, json detail)
    : std::runtime_error(detail.is_string() ? detail.get<std::string>() : dump_json(detail)),
      status_(status),
      detail_(std::move(detail)) {}

ApiError validation_error(const std::vector<FieldError>& errors) {
  json list = json::array();
  for (const auto& e : errors) list.push_back({{"loc", e.loc}, {"msg", e.msg}, {"type", e.type}});
  return ApiError(422, std::move(list));
}

ApiError validation_error(std::vector<std::string> loc, std::string msg, std::string type) {
  return validation_error({FieldError{std::move(loc), std::move(msg), std::move(type)}});
}

const char* gate_name(Gate g) {
  switch (g) {
    case Gate::Public:
      return "public";
    case Gate::User:
      return "user";
    case Gate::Write:
      return "write";
    case Gate::Admin:
      return "admin";
  }
  return "?";
}

// ---- Request ----------------------------------------------------------------

std::optional<std::string> Request::header(std::string_view name) const {
  auto it = headers.find(lower(name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::int64_t Request::path_int(const std::string& name) const {
  auto it = path_params.find(name);
  std::optional<std::int64_t> v;
  if (it != path_params.end()) v = parse_int(it->second);
  if (!v) throw validation_error({"path", name}, "必须是整数", "type_error.integer");
  return *v;
}

std::string Request::path_str(const std::string& name) const {
  auto it = path_params.find(name);
  return it == path_params.end() ? std::string() : it->second;
}

std::optional<std::string> Request::query_str(const std::string& name) const {
  auto it = query.find(name);
  if (it == query.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> Request::query_all(const std::string& name) const {
  std::vector<std::string> out;
  auto [b, e] = query.equal_range(name);
  for (auto it = b; it != e; ++it) out.push_back(it->second);
  return out;
}

std::optional<std::int64_t> Request::query_int(const std::string& name) const {
  auto s = query_str(name);
  if (!s) return std::nullopt;
  auto v = parse_int(*s);
  if (!v) throw validation_error({"query", name}, "必须是整数", "type_error.integer");
  return v;
}

std::optional<double> Request::query_float(const std::string& name) const {
  auto s = query_str(name);
  if (!s) return std::nullopt;
  auto v = parse_float(*s);
  if (!v) throw validation_error({"query", name}, "必须是数字", "type_error.float");
  return v;
}

std::optional<bool> Request::query_bool(const std::string& name) const {
  auto s = query_str(name);
  if (!s) return std::nullopt;
  auto v = parse_bool(*s);
  if (!v) throw validation_error({"query", name}, "必须是布尔值", "type_error.bool");
  return v;
}

std::int64_t Request::query_int_or(const std::string& name, std::int64_t fallback) const {
  return query_int(name).value_or(fallback);
}

std::int64_t Request::query_int_in(const std::string& name, std::int64_t fallback, std::int64_t min,
                                   std::int64_t max) const {
  auto v = query_int(name);
  if (!v) return fallback;
  if (*v < min)
    throw validation_error({"query", name}, "不能小于 " + std::to_string(min), "value_error.number.not_ge");
  if (*v > max)
    throw validation_error({"query", name}, "不能大于 " + std::to_string(max), "value_error.number.not_le");
  return *v;
}

std::string Request::query_text(const std::string& name) const { return query_str(name).value_or(""); }

bool Request::query_bool_or(const std::string& name, bool fallback) const {
  return query_bool(name).value_or(fallback);
}

const json& Request::json_body() const {
  if (!parsed_body_) {
    json parsed = json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded())
      throw validation_error({"body"}, "请求内容不是有效的 JSON", "value_error.jsondecode");
    parsed_body_ = std::move(parsed);
  }
  return *parsed_body_;
}

const json& Request::json_object() const {
  const json& j = json_body();
  if (!j.is_object()) throw validation_error({"body"}, "请求内容必须是 JSON 对象", "type_error.dict");
  return j;
}

// ---- Response ---------------------------------------------------------------

Response::Response(const json& j, int status_code) : status(status_code), body(dump_json(j)) {}

Response Response::bytes(std::string data, std::string type, std::string download_name) {
  Response r;
  r.body = std::move(data);
  r.content_type = std::move(type);
  if (!download_name.empty()) {
    // A plain quoted name when it is printable ASCII that needs no escaping;
    // otherwise (Chinese names, quotes, control characters) only the UTF-8
    // form of RFC 6266/5987, which every current browser reads.
    bool plain = true;
    for (unsigned char c : download_name)
      if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') plain = false;
    if (plain) {
      r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + download_name + "\"");
    } else {
      std::string enc;
      static const char* hex = "0123456789ABCDEF";
      for (unsigned char c : download_name) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
          enc.push_back(static_cast<char>(c));
        } else {
          enc.push_back('%');
          enc.push_back(hex[c >> 4]);
          enc.push_back(hex[c & 15]);
        }
      }
      r.headers.emplace_back("Content-Disposition", "attachment; filename*=UTF-8''" + enc);
    }
  }
  return r;
}

Response error_response(int status, const json& detail) { return Response(json{{"detail", detail}}, status); }

// ---- Router -----------------------------------------------------------------

void Router::add(std::string method, std::string pattern, Gate gate, Handler handler) {
  Route r;
  r.method = std::move(method);
  r.pattern = std::move(pattern);
  r.gate = gate;
  r.handler = std::move(handler);
  r.segments = split_path(r.pattern);
  for (const auto& s : r.segments)
    if (!is_param_segment(s)) ++r.literal_count;
  // Two handlers for one method and path would leave one of them silently
  // unreachable. Parameter names don't matter: /x/{id} and /x/{rid} clash.
  auto shape = [](const std::vector<std::string>& segs) {
    std::vector<std::string> out;
    for (const auto& s : segs) out.push_back(is_param_segment(s) ? "{}" : s);
    return out;
  };
  for (const auto& existing : routes_)
    if (existing.method == r.method && shape(existing.segments) == shape(r.segments))
      throw std::logic_error("duplicate route: " + r.method + " " + r.pattern);
  routes_.push_back(std::move(r));
}

void Router::post_streamed(std::string pattern, Gate gate, Handler h) {
  add("POST", std::move(pattern), gate, std::move(h));
  routes_.back().streamed = true;
}

Response Router::dispatch(Request& req) const {
  try {
    const auto segs = split_path(req.path);
    const Route* best = nullptr;
    bool path_known = false;
    const std::string method = req.method == "HEAD" ? "GET" : req.method;
    for (const auto& r : routes_) {
      if (r.segments.size() != segs.size()) continue;
      bool match = true;
      for (size_t i = 0; i < segs.size() && match; ++i)
        if (!is_param_segment(r.segments[i]) && r.segments[i] != segs[i]) match = false;
      if (!match) continue;
      if (r.method != method) {
        path_known = true;
        continue;
      }
      // A literal segment beats a parameter: /x/export before /x/{id}.
      if (!best || r.literal_count > best->literal_count) best = &r;
    }
    if (!best) {
      if (path_known) return error_response(405, "不支持该请求方法");
      return error_response(404, "接口不存在");
    }
    for (size_t i = 0; i < segs.size(); ++i) {
      const auto& s = best->segments[i];
      if (is_param_segment(s)) req.path_params[s.substr(1, s.size() - 2)] = segs[i];
    }
    if (best->gate != Gate::Public) {
      if (before_gate_) before_gate_();
      if (!authorize_) return error_response(401, "未登录");
      authorize_(req, best->gate);
    }
    return best->handler(req);
  } catch (const ApiError& e) {
    return error_response(e.status(), e.detail());
  } catch (const std::exception& e) {
    // Never the request body or headers: they may carry passwords or tokens.
    std::fprintf(stderr, "tamsu: %s %s failed: %s\n", req.method.c_str(), req.path.c_str(), e.what());
    return error_response(500, "服务器内部错误");
  } catch (...) {
    std::fprintf(stderr, "tamsu: %s %s failed\n", req.method.c_str(), req.path.c_str());
    return error_response(500, "服务器内部错误");
  }
}

// ---- Server -----------------------------------------------------------------

struct Server::Impl {
  const Router& router;
  ServerOptions options;
  httplib::Server svr;
  std::atomic<bool> bound{false}, served{false}, serve_returned{false};
  std::atomic<int> listen_fd{-1};
  std::atomic<bool> stop_requested{false}, listener_closed{false};

  void close_listener() {
    if (bound && !listener_closed.exchange(true) && listen_fd >= 0) ::close(listen_fd);
  }

  explicit Impl(const Router& r, ServerOptions o) : router(r), options(o) {}

  static void add_cors(const httplib::Request& in, httplib::Response& out) {
    // Every origin is allowed with credentials: echo the caller's origin,
    // since "*" is not accepted together with credentials.
    std::string origin = in.get_header_value("Origin");
    out.set_header("Access-Control-Allow-Origin", origin.empty() ? "*" : origin);
    out.set_header("Access-Control-Allow-Credentials", "true");
    if (!origin.empty()) out.set_header("Vary", "Origin");
  }

  void handle(const httplib::Request& in, httplib::Response& out) {
    add_cors(in, out);
    if (in.method == "OPTIONS" && in.has_header("Access-Control-Request-Method")) {
      out.status = 200;
      out.set_header("Access-Control-Allow-Methods", "DELETE, GET, HEAD, OPTIONS, PATCH, POST, PUT");
      std::string asked = in.get_header_value("Access-Control-Request-Headers");
      out.set_header("Access-Control-Allow-Headers", asked.empty() ? "*" : asked);
      out.set_header("Access-Control-Max-Age", "600");
      out.set_content("OK", "text/plain");
      return;
    }
    Request req = request_head(in);
    req.body = in.body;
    for (const auto& [k, f] : in.files) {
      if (f.filename.empty())
        req.form.emplace(k, f.content);
      else
        req.files[k] = UploadedFile{f.filename, f.content_type, f.content};
    }
    send(router.dispatch(req), out);
  }

  static Request request_head(const httplib::Request& in) {
    Request req;
    req.method = in.method;
    req.path = in.path;
    req.remote_addr = in.remote_addr;
    for (const auto& [k, v] : in.headers) req.headers.emplace(lower(k), v);
    for (const auto& [k, v] : in.params) req.query.emplace(k, v);
    return req;
  }

  static void send(Response res, httplib::Response& out) {
    out.status = res.status;
    for (const auto& [k, v] : res.headers) out.set_header(k, v);
    // Moved rather than given to set_content, which copies: a download or
    // the whole building tree is held once.
    out.body = std::move(res.body);
    out.headers.erase("Content-Type");
    out.set_header("Content-Type", wire_content_type(res.content_type));
  }

  // A streamed route: the library hands over the body unread. It is read
  // once, by the handler or afterwards (dropped), so that the connection is
  // left at the next request; the body limit holds for chunked bodies too,
  // which the library checks only against a Content-Length.
  void handle_streamed(const httplib::Request& in, httplib::Response& out,
                       const httplib::ContentReader& body) {
    add_cors(in, out);
    const bool multipart = in.is_multipart_form_data();
    const std::size_t limit = options.max_body_bytes;
    std::optional<BodyRead> result;
    auto read_once = [&](const PartStart& on_part, const PartData& on_data) {
      std::size_t total = 0;
      bool beyond = false;
      bool wanted = false;
      auto take = [&](const char* data, std::size_t n) {
        total += n;
        if (total > limit) {
          beyond = true;
          return false;
        }
        if (wanted && on_data) wanted = on_data(data, n);
        return true;
      };
      bool ok = false;
      if (multipart) {
        ok = body(
            [&](const httplib::MultipartFormData& part) {
              wanted = on_part && on_part(PartHeader{part.name, part.filename, part.content_type});
              return true;
            },
            take);
      } else {
        ok = body(take);
      }
      if (beyond || out.status == 413) return BodyRead::too_large;
      if (!ok) return BodyRead::malformed;
      return multipart ? BodyRead::complete : BodyRead::not_multipart;
    };
    Request req = request_head(in);
    req.read_parts = [&](const PartStart& on_part, const PartData& on_data) {
      if (result) return BodyRead::malformed;
      result = read_once(on_part, on_data);
      return *result;
    };
    Response res = router.dispatch(req);
    if (!result) result = read_once(nullptr, nullptr);
    // Whatever is left of a body cut short would be read as the next request.
    if (*result == BodyRead::malformed || *result == BodyRead::too_large)
      res.headers.emplace_back("Connection", "close");
    send(std::move(res), out);
  }
};

Server::Server(const Router& router, ServerOptions options) : impl_(std::make_unique<Impl>(router, options)) {
  auto& svr = impl_->svr;
  const int workers = std::max(2, options.worker_threads);
  svr.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  svr.set_tcp_nodelay(true);
  svr.set_keep_alive_timeout(options.keep_alive_seconds);
  svr.set_keep_alive_max_count(options.keep_alive_max_requests);
  svr.set_payload_max_length(options.max_body_bytes);
  svr.set_read_timeout(30, 0);
  // Address reuse for quick restarts, but not port sharing: a second program
  // on the same port must fail to start instead of splitting the traffic.
  svr.set_socket_options([this](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    impl_->listen_fd = static_cast<int>(sock);
  });
  svr.set_write_timeout(30, 0);
  auto h = [this](const httplib::Request& in, httplib::Response& out) { impl_->handle(in, out); };
  svr.Get(".*", h);
  svr.Post(".*", h);
  svr.Put(".*", h);
  svr.Patch(".*", h);
  svr.Delete(".*", h);
  svr.Options(".*", h);
  // Streamed routes are matched before the library reads a body at all.
  for (const auto& route : router.routes()) {
    if (!route.streamed) continue;
    std::string pattern;
    for (const auto& seg : route.segments) {
      pattern += "/";
      if (is_param_segment(seg)) {
        pattern += "[^/]+";
        continue;
      }
      for (char c : seg) {
        if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
      }
    }
    svr.Post(pattern, [this](const httplib::Request& in, httplib::Response& out,
                             const httplib::ContentReader& body) { impl_->handle_streamed(in, out, body); });
  }
  // Failures the HTTP layer answers by itself (oversized or malformed
  // requests) still get the error form.
  svr.set_error_handler([](const httplib::Request& in, httplib::Response& out) {
    if (!out.body.empty()) return;
    Impl::add_cors(in, out);
    std::string msg;
    switch (out.status) {
      case 413:
        msg = "上传内容过大";
        break;
      case 414:
        msg = "请求地址过长";
        break;
      case 404:
        msg = "接口不存在";
        break;
      case 400:
        msg = "请求格式错误";
        break;
      default:
        msg = "请求无法处理";
        break;
    }
    out.set_content(dump_json(json{{"detail", msg}}), kJsonContentType);
  });
  svr.set_exception_handler([](const httplib::Request&, httplib::Response& out, std::exception_ptr) {
    out.status = 500;
    out.set_content(dump_json(json{{"detail", "服务器内部错误"}}), kJsonContentType);
  });
}

Server::~Server() { stop(); }

int Server::bind(const std::string& host, int port) {
  auto& svr = impl_->svr;
  int bound = -1;
  if (port == 0) {
    bound = svr.bind_to_any_port(host);
  } else if (svr.bind_to_port(host, port)) {
    bound = port;
  }
  if (bound > 0) {
    impl_->bound = true;
    // The library listens with a backlog of 5: a burst of new connections
    // (a LAN office starting up, a browser opening several) would have its
    // SYNs dropped and retried a second later. Listening again only raises it.
    if (impl_->listen_fd >= 0) ::listen(impl_->listen_fd, 1024);
  }
  if (bound <= 0) {
    throw std::runtime_error("无法监听 " + host + ":" + std::to_string(port) + "（地址无效或端口已被占用）");
  }
  return bound;
}

// The library closes its listening socket only when a running server is
// stopped, and ignores a stop that comes before it runs. So a stop is noted
// first; serve() checks the note after announcing itself, and stop() then
// either closes the socket itself (serve never began) or repeats the
// library's stop until serve() has returned.
bool Server::serve() {
  impl_->served = true;
  if (impl_->stop_requested) {
    impl_->close_listener();
    impl_->serve_returned = true;
    return true;
  }
  bool ok = impl_->svr.listen_after_bind();
  impl_->serve_returned = true;
  return ok;
}

void Server::stop() {
  if (!impl_) return;
  impl_->stop_requested = true;
  if (!impl_->served) {
    impl_->close_listener();
    return;
  }
  while (!impl_->serve_returned) {
    if (impl_->svr.is_running()) impl_->svr.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool Server::running() const { return impl_->svr.is_running(); }

// ---- client -----------------------------------------------------------------

ClientResult call(const std::string& host, int port, const std::string& method, const std::string& path,
                  const std::string& body, const std::map<std::string, std::string>& headers,
                  double timeout_seconds) {
  ClientResult out;
  httplib::Client cli(host, port);
  auto sec = static_cast<time_t>(timeout_seconds);
  auto usec = static_cast<time_t>((timeout_seconds - static_cast<double>(sec)) * 1e6);
  cli.set_connection_timeout(sec, usec);
  cli.set_read_timeout(sec, usec);
  cli.set_write_timeout(sec, usec);
  httplib::Headers h;
  std::string content_type = "application/json";
  for (const auto& [k, v] : headers) {
    if (lower(k) == "content-type")
      content_type = v;
    else
      h.emplace(k, v);
  }
  httplib::Result res{nullptr, httplib::Error::Unknown};
  if (method == "GET") {
    res = cli.Get(path, h);
  } else if (method == "DELETE") {
    res = body.empty() ? cli.Delete(path, h) : cli.Delete(path, h, body, content_type);
  } else if (method == "POST") {
    res = cli.Post(path, h, body, content_type);
  } else if (method == "PUT") {
    res = cli.Put(path, h, body, content_type);
  } else if (method == "PATCH") {
    res = cli.Patch(path, h, body, content_type);
  } else if (method == "OPTIONS") {
    res = cli.Options(path, h);
  } else {
    out.error = "unsupported method";
    return out;
  }
  if (!res) {
    out.error = httplib::to_string(res.error());
    return out;
  }
  out.status = res->status;
  out.body = res->body;
  for (const auto& [k, v] : res->headers) out.headers[lower(k)] = v;
  return out;
}

}  // namespace tamsu::http
