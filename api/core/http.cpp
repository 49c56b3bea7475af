/*
 * Carries requests from the socket to a handler and the answers back, and has a small client call
 * as well. I/O threads accept connections; each Session reads a head, checks it against the limits
 * and the route, reads the body and hands the request to a worker. The worker runs
 * Router::dispatch, which matches the path, runs the gate and turns exceptions into JSON errors,
 * and the answer is posted back to the session's strand to be written. bind() must succeed before
 * serve(), which blocks until stop(). The server keeps a reference to the router and searches it
 * without a lock, so the router must outlive the server and its routes must be registered before
 * serving.
 */
#include "api/core/http.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#ifndef _WIN32
#include <fcntl.h>
#endif

namespace tamsu::http {

namespace {

// JSON goes out with its charset named, and uncompressed whatever the
// client accepts: on loopback and an office LAN that is the faster choice
// (brotli at its slowest setting once took half a second for one page of
// 200 residents).
constexpr const char* kJsonContentType = "application/json; charset=utf-8";

std::string wire_content_type(const std::string& type) {
  return type == "application/json" ? std::string(kJsonContentType) : type;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 0x7F would be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string trim_copy(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Empty segments vanish, so "/x//7/" and "/x/7" both give {"x", "7"}, and "/" gives an empty list.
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

// A parameter needs a name: "{}" is only two characters long and counts as a literal.
bool is_param_segment(const std::string& seg) {
  return seg.size() > 2 && seg.front() == '{' && seg.back() == '}';
}

std::optional<std::int64_t> parse_int(std::string_view text) {
  std::string t = trim_copy(text);
  if (t.empty()) return std::nullopt;
  const char* b = t.data();
  const char* e = t.data() + t.size();
  // from_chars takes a minus sign but no plus, so "+5" needs this step. Trailing text, as in "5x",
  // and values beyond 64 bits give nothing.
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
  // from_chars also accepts "inf" and "nan", hence the check for a finite value.
  if (ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<bool> parse_bool(std::string_view text) {
  std::string t = lower(trim_copy(text));
  if (t == "true" || t == "1" || t == "yes" || t == "on") return true;
  if (t == "false" || t == "0" || t == "no" || t == "off") return false;
  return std::nullopt;
}

// The routes that read more than a JSON form. They are named here, in one
// table, so that every upload gets its cap however it is registered; a route
// missing here reads at most kJsonBodyLimit.
std::size_t body_limit_of(const std::string& method, const std::string& pattern) {
  struct Limit {
    const char* pattern;
    std::size_t bytes;
  };
  static const Limit kLimits[] = {
      {"/api/login", kSignInBodyLimit},
      {"/api/import/{kind}", kSpreadsheetBodyLimit},
      {"/api/import/compare/{kind}", kSpreadsheetBodyLimit},
      {"/api/import/replace/{kind}", kSpreadsheetBodyLimit},
      {"/api/farm/import", kSpreadsheetBodyLimit},
      {"/api/portal/docs/templates/from-excel", kSpreadsheetBodyLimit},
      {"/api/attachments", kAttachmentBodyLimit},
      {"/api/portal/docs/seal", kAttachmentBodyLimit},
      {"/api/backups/upload", kBackupBodyLimit},
  };
  // The comparison is on the pattern's exact text, parameter names included: a route registered as
  // /api/import/{k} would not match {kind} and would keep the JSON cap.
  if (method == "POST")
    for (const auto& l : kLimits)
      if (pattern == l.pattern) return l.bytes;
  return kJsonBodyLimit;
}

// Text that is not valid UTF-8 is replaced rather than failing the answer.
std::string dump_json(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

ApiError::ApiError(int status, std::string message)
    : std::runtime_error(message), status_(status), detail_(std::move(message)) {}

// The base class is initialised before the members, so the what() text is built from `detail`
// before it is moved into detail_.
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
  // The lookup lowers the asked name because Session::on_header stores header names in lower case;
  // a Request filled elsewhere must do the same.
  auto it = headers.find(lower(name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

// An absent parameter and one that is no integer end in the same 422.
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

// The values keep the order of the query string, since a multimap inserts an equal key after those
// it already holds.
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

// Both bounds are inclusive: with min 1 and max 200, 200 passes and 0 throws. The fallback is
// returned without being checked against them.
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

namespace {

// Deeper JSON than any form of this system has: a value nested further
// would be copied, printed and freed by recursion, and 300,000 levels take
// a worker's whole stack.
constexpr int kMaxJsonDepth = 100;

// Counts brackets in a flat scan, before the recursive work starts. Brackets inside strings don't
// count, and the character after a backslash is skipped so that an escaped quote doesn't end the
// string. The 101st open level gives true; malformed text is left to the parser.
bool nested_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

// The first successful call parses and keeps the result, and later calls return that same value. A
// failed parse is not kept, so each call on such a body throws again. The returned reference
// points into the request and must not outlive it.
const json& Request::json_body() const {
  if (!parsed_body_) {
    if (nested_too_deep(body))
      throw validation_error({"body"}, "请求内容嵌套过深（超过 " + std::to_string(kMaxJsonDepth) + " 层）",
                             "value_error.jsondecode");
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
      // Works on the bytes of the UTF-8 name. For "塔" (E5 A1 94) the first byte has the upper half
      // 14 and the lower half 5, which gives "%E5", and the whole character becomes "%E5%A1%94".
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
  // The number of literal segments ranks the matches in find(): /x/export counts 2 and /x/{id}
  // counts 1.
  for (const auto& s : r.segments)
    if (!is_param_segment(s)) ++r.literal_count;
  // This is the cap from the table above; set_body_limit can replace it later.
  r.max_body = body_limit_of(r.method, r.pattern);
  // Two handlers for one method and path would leave one of them silently
  // unreachable. Parameter names don't matter: /x/{id} and /x/{rid} clash.
  auto shape = [](const std::vector<std::string>& segs) {
    // Reduces /x/{id} and /x/{rid} both to {"x", "{}"}, so that the comparison sees only the form.
    // The clash is thrown before the route is stored, so the list stays as it was.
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
  // add() either appends the route or throws, so the last entry is the one just registered.
  routes_.back().streamed = true;
}

// Both the method and the exact pattern text must match a registered route; otherwise it throws.
// The server's own max_body_bytes still applies on top of this cap.
void Router::set_body_limit(const std::string& method, const std::string& pattern, std::size_t bytes) {
  for (auto& r : routes_) {
    if (r.method == method && r.pattern == pattern) {
      r.max_body = bytes;
      return;
    }
  }
  throw std::logic_error("no route " + method + " " + pattern);
}

// Picks the matching route with the most literal segments; on a tie the one registered first
// stays. HEAD is looked up as GET. `path_known` tells that the path matched under another method,
// which dispatch() uses to choose 405 over 404 when no route is returned. The pointer leads into
// routes_, so adding a route may invalidate it.
const Route* Router::find(const std::string& req_method, const std::string& path, bool* path_known) const {
  const auto segs = split_path(path);
  const Route* best = nullptr;
  const std::string method = req_method == "HEAD" ? "GET" : req_method;
  if (path_known) *path_known = false;
  for (const auto& r : routes_) {
    if (r.segments.size() != segs.size()) continue;
    bool match = true;
    for (size_t i = 0; i < segs.size() && match; ++i)
      if (!is_param_segment(r.segments[i]) && r.segments[i] != segs[i]) match = false;
    if (!match) continue;
    if (r.method != method) {
      if (path_known) *path_known = true;
      continue;
    }
    // A literal segment beats a parameter: /x/export before /x/{id}.
    if (!best || r.literal_count > best->literal_count) best = &r;
  }
  return best;
}

namespace {

// Runs `fn`, turning every failure into the error form.
template <class Fn>
Response guarded(const Request& req, Fn&& fn) {
  try {
    return fn();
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

}  // namespace

// Runs just the gate, before a large body is read; nothing means go on. Public and unknown routes
// pass, since dispatch() deals with them after the body. Path parameters are not filled in yet, so
// an authorizer sees them only on the second check in dispatch().
std::optional<Response> Router::admit(Request& req) const {
  const Route* route = find(req.method, req.path);
  if (!route || route->gate == Gate::Public) return std::nullopt;
  Response r = guarded(req, [&]() -> Response {
    if (before_gate_) before_gate_();
    if (!authorize_) return error_response(401, "未登录");
    authorize_(req, route->gate);
    // Status 0 is no HTTP status; it marks "the gate passed" inside guarded(), which must return a
    // Response.
    return Response(json(nullptr), 0);
  });
  if (r.status == 0) return std::nullopt;
  return r;
}

Response Router::dispatch(Request& req) const {
  return guarded(req, [&]() -> Response {
    bool path_known = false;
    const Route* best = find(req.method, req.path, &path_known);
    if (!best) {
      if (path_known) return error_response(405, "不支持该请求方法");
      return error_response(404, "接口不存在");
    }
    const auto segs = split_path(req.path);
    for (size_t i = 0; i < segs.size(); ++i) {
      const auto& s = best->segments[i];
      // Cuts the braces off: "{id}" has 4 characters, and the 2 from position 1 are "id". This
      // happens before the gate, so the authorizer can read the path parameters.
      if (is_param_segment(s)) req.path_params[s.substr(1, s.size() - 2)] = segs[i];
    }
    if (best->gate != Gate::Public) {
      // For an upload route that went through admit(), both hooks now run a second time for the
      // same request.
      if (before_gate_) before_gate_();
      if (!authorize_) return error_response(401, "未登录");
      authorize_(req, best->gate);
    }
    return best->handler(req);
  });
}

// ---- Server -----------------------------------------------------------------
//
// A few I/O threads read requests (with deadlines, header caps and the
// route's body cap) and write answers; complete requests go to a pool of
// workers, shared fairly between the peers. A slow or hostile peer costs an
// I/O wait, never a worker, and a body is kept only once it is known to fit.

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bh = boost::beast::http;
using tcp = net::ip::tcp;

// Runs handlers. Each peer address has its own queue and the workers take
// the peers in turn, so a peer with many requests waits behind its own and
// never holds more than `per_peer` workers at once.
class Workers {
 public:
  Workers(int threads, int per_peer) : per_peer_(std::max(1, per_peer)) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
  }
  ~Workers() { stop(); }

  void submit(const std::string& peer, std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      Peer& p = peers_[peer];
      p.jobs.push_back(std::move(job));
      // A peer stands in turn_ at most once, and `in_turn` records that. At its limit of running
      // jobs it isn't queued; run() puts it back when one of them ends.
      if (!p.in_turn && p.running < per_peer_) {
        p.in_turn = true;
        turn_.push_back(peer);
      }
    }
    ready_.notify_one();
  }

  // Finishes what is running and queued, then ends the threads.
  void stop() {
    {
      // The flag is set under the mutex so that a worker can't check it, find it false and then
      // fall asleep after the notification has gone out.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
    threads_.clear();
  }

 private:
  // An entry exists while its peer has jobs waiting or running; run() erases it once both are
  // gone, so the map doesn't grow with each address ever seen.
  struct Peer {
    std::deque<std::function<void()>> jobs;
    int running = 0;
    bool in_turn = false;
  };

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return stopping_ || !turn_.empty(); });
      // An empty turn_ gets past the wait only when stopping. As long as peers are queued, their
      // jobs are still run, even after stop() was called.
      if (turn_.empty()) return;  // stopping, nothing left
      std::string peer = std::move(turn_.front());
      turn_.pop_front();
      Peer& p = peers_[peer];
      std::function<void()> job = std::move(p.jobs.front());
      p.jobs.pop_front();
      ++p.running;
      // The peer goes to the back of the line if it has more jobs and may run more. With a limit
      // of 3 and four jobs, the third one taken brings `running` to 3, so the peer leaves the
      // line, and the fourth waits until the code below queues the peer again.
      p.in_turn = !p.jobs.empty() && p.running < per_peer_;
      if (p.in_turn) turn_.push_back(peer);
      lock.unlock();
      // A job must not throw: the exception would leave the thread's function and end the process.
      job();
      // The job is destroyed before the lock is taken again. It may hold the last reference to a
      // session, whose destructor takes other locks and should not run under this one.
      job = nullptr;
      lock.lock();
      // The entry still exists, because it is erased only when `running` is 0 and this job was
      // counted until now.
      Peer& q = peers_[peer];
      --q.running;
      if (!q.jobs.empty() && !q.in_turn) {
        q.in_turn = true;
        turn_.push_back(peer);
        ready_.notify_one();
      } else if (q.jobs.empty() && q.running == 0) {
        peers_.erase(peer);
      }
    }
  }

  const int per_peer_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::unordered_map<std::string, Peer> peers_;
  std::deque<std::string> turn_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

std::string percent_decode(std::string_view s, bool plus_is_space) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // "%41" gives 4 * 16 + 1 = 65, the letter A. An incomplete or non-hex sequence such as "%4" or
    // "%zz" stays in the text as it is.
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else if (plus_is_space && s[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

void parse_query(std::string_view text, std::multimap<std::string, std::string>& into) {
  size_t i = 0;
  // "a&b=1" gives a with an empty value and b with "1"; empty pairs, as in "a&&b", are skipped.
  // Only the first '=' splits, so "a=1=2" gives "1=2". After the last pair i is one past the size,
  // which ends the loop.
  while (i <= text.size()) {
    size_t j = text.find('&', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view pair = text.substr(i, j - i);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      std::string_view k = pair.substr(0, eq);
      std::string_view v = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
      into.emplace(percent_decode(k, true), percent_decode(v, true));
    }
    i = j + 1;
  }
}

// One parameter of a header value such as `form-data; name="file"`.
std::optional<std::string> header_param(std::string_view value, std::string_view name) {
  // Starts behind the first semicolon, so the leading value ("form-data") is not looked at.
  // Parameter names are lowered before comparing, so `name` must be given in lower case.
  size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    size_t eq = value.find('=', i);
    if (eq == std::string_view::npos) return std::nullopt;
    std::string key = lower(trim_copy(value.substr(i, eq - i)));
    size_t p = eq + 1;
    std::string v;
    if (p < value.size() && value[p] == '"') {
      ++p;
      while (p < value.size() && value[p] != '"') {
        // Only an escaped quote is unescaped: file names from Windows carry
        // backslashes of their own.
        if (value[p] == '\\' && p + 1 < value.size() && value[p + 1] == '"') ++p;
        v.push_back(value[p++]);
      }
      // The search for the next parameter begins at the closing quote, so a semicolon inside a
      // quoted value doesn't split it.
      i = value.find(';', p);
    } else {
      size_t end = value.find(';', p);
      v = trim_copy(value.substr(p, end == std::string_view::npos ? std::string_view::npos : end - p));
      i = end;
    }
    if (key == name) return v;
  }
  return std::nullopt;
}

// The parts of a multipart/form-data body in that boundary, by their offsets
// into the body; nothing when the body is not such a form or is cut off.
struct FormPart {
  std::string name, filename, content_type;
  // A half-open range, with `end` at the line break before the next delimiter. The offsets hold
  // only as long as the body is left unchanged.
  size_t begin = 0, end = 0;
  bool file = false;
};

std::optional<std::vector<FormPart>> split_multipart(std::string_view all, const std::string& boundary) {
  // With an empty boundary, any "--" at the start of a line would count as a delimiter.
  if (boundary.empty() || boundary.size() > 200) return std::nullopt;
  const std::string delim = "--" + boundary;
  const std::string next_delim = "\r\n" + delim;
  std::vector<FormPart> parts;
  size_t pos;
  // The first delimiter may open the body or follow other text. In the second case the match
  // includes a line break, and the 2 added below skip it, so pos points at the delimiter's dashes
  // either way.
  if (all.substr(0, delim.size()) == delim) {
    pos = 0;
  } else {
    pos = all.find(next_delim);
    if (pos == std::string_view::npos) return std::nullopt;
    pos += 2;
  }
  for (;;) {
    // On each round pos stands at the start of a delimiter that was found. Two dashes right behind
    // it close the form; otherwise a line break must follow, after optional blanks.
    pos += delim.size();
    if (all.substr(pos, 2) == "--") break;
    while (pos < all.size() && (all[pos] == ' ' || all[pos] == '\t')) ++pos;
    if (all.substr(pos, 2) != "\r\n") return std::nullopt;
    pos += 2;
    const size_t head_end = all.find("\r\n\r\n", pos);
    if (head_end == std::string_view::npos || head_end - pos > 16384) {
      // A part without headers begins with its blank line.
      if (all.substr(pos, 2) != "\r\n") return std::nullopt;
    }
    FormPart part{};
    size_t content;
    // A line break straight after the delimiter line is the blank line of a part without headers,
    // so its content starts 2 bytes on. Otherwise the content starts behind the 4 bytes that end
    // the headers.
    if (all.substr(pos, 2) == "\r\n") {
      content = pos + 2;
    } else {
      std::string_view head = all.substr(pos, head_end - pos);
      size_t i = 0;
      while (i <= head.size()) {
        size_t j = head.find("\r\n", i);
        if (j == std::string_view::npos) j = head.size();
        std::string_view line = head.substr(i, j - i);
        size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
          std::string key = lower(trim_copy(line.substr(0, colon)));
          std::string_view value = line.substr(colon + 1);
          if (key == "content-disposition") {
            part.name = header_param(value, "name").value_or("");
            // The extended form wins over a plain `filename`. From "UTF-8''%E5%A1%94" the part
            // after the two quotes is decoded; the charset named before them is not looked at.
            if (auto f = header_param(value, "filename*")) {
              std::string v = *f;
              size_t q = v.find("''");
              part.filename = percent_decode(q == std::string::npos ? v : v.substr(q + 2), false);
              part.file = true;
            } else if (auto f2 = header_param(value, "filename")) {
              part.filename = *f2;
              part.file = true;
            }
          } else if (key == "content-type") {
            part.content_type = trim_copy(value);
          }
        }
        i = j + 2;
      }
      content = head_end + 4;
    }
    // The search starts at the content itself, so an empty part is found with begin equal to end.
    // A missing delimiter means the body was cut off, and the whole form is refused.
    const size_t end = all.find(next_delim, content);
    if (end == std::string_view::npos) return std::nullopt;
    part.begin = content;
    part.end = end;
    // A file field sent without a file has an empty name: a form field.
    if (part.filename.empty()) part.file = false;
    parts.push_back(std::move(part));
    // Skips the line break and leaves pos at the next delimiter's dashes, as the top of the loop
    // expects.
    pos = end + 2;
  }
  return parts;
}

// Splits a multipart/form-data body into the request's form fields and
// files. The largest file takes over the body's own buffer, so an upload is
// held once. False when the body is not multipart in that boundary.
bool parse_multipart(std::string& body, const std::string& boundary, Request& req) {
  const auto parts = split_multipart(body, boundary);
  if (!parts) return false;
  const FormPart* largest = nullptr;
  for (const auto& p : *parts)
    if (p.file && (!largest || p.end - p.begin > largest->end - largest->begin)) largest = &p;
  // The smaller parts are copied out first, while the body still matches their offsets. Form
  // fields of one name are all kept, but files share one slot per name, so a later copy replaces
  // an earlier one and the largest file, stored last, replaces both.
  for (const auto& p : *parts) {
    if (&p == largest) continue;
    std::string value = body.substr(p.begin, p.end - p.begin);
    if (p.file)
      req.files[p.name] = UploadedFile{p.filename, p.content_type, std::move(value)};
    else
      req.form.emplace(p.name, std::move(value));
  }
  if (largest) {
    const FormPart p = *largest;
    // Cuts the tail, then the front, within the same buffer. For a file at 200 to 900 in a body of
    // 1000 bytes, the text shrinks to 900 and then to the 700 bytes of the file. The other order
    // would shift the offsets before p.end is used.
    body.resize(p.end);
    body.erase(0, p.begin);
    req.files[p.name] = UploadedFile{p.filename, p.content_type, std::move(body)};
    // A moved-from string has an unspecified value; clearing it makes the body empty for certain.
    body.clear();
  }
  return true;
}

// The reader of a streamed route: the body (held once, within the route's
// cap) goes to the handler part by part, in pieces, so that what it writes
// to disk is never copied whole.
PartReader part_reader(std::string body, std::string content_type) {
  // Body and flag are shared, so copies of the reader act as one: after a read through any copy,
  // the next one answers `malformed`.
  auto held = std::make_shared<std::string>(std::move(body));
  auto used = std::make_shared<bool>(false);
  return [held, used, content_type = std::move(content_type)](const PartStart& on_part,
                                                              const PartData& on_data) {
    if (*used) return BodyRead::malformed;
    *used = true;
    // Taking the body into a local frees it when this read ends, even if the request and its
    // reader live on.
    const std::string body = std::move(*held);
    held->clear();
    if (body.empty() || !lower(content_type).starts_with("multipart/form-data"))
      return BodyRead::not_multipart;
    const auto parts = split_multipart(body, header_param(content_type, "boundary").value_or(""));
    if (!parts) return BodyRead::malformed;
    constexpr size_t kPiece = 8192;
    for (const auto& p : *parts) {
      // A false return from on_part skips the part's content and goes on with the next part.
      if (on_part && !on_part(PartHeader{p.name, p.file ? p.filename : "", p.content_type})) continue;
      // A part of 20000 bytes arrives as 8192, 8192 and 3616; an empty part makes no on_data call.
      // A false return from on_data ends this part only, and the read still finishes as complete.
      for (size_t at = p.begin; at < p.end; at += kPiece)
        if (on_data && !on_data(body.data() + at, std::min(kPiece, p.end - at))) break;
    }
    return BodyRead::complete;
  };
}

bool is_local_peer(const net::ip::address& a) {
  if (a.is_v4()) return a.to_v4() == net::ip::address_v4::loopback();
  return a.is_v6() && a.to_v6() == net::ip::address_v6::loopback();
}

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

class Session;

// What the connections of one server share. Each mutex guards the fields declared right below it.
struct ServerState {
  const Router& router;
  ServerOptions options;

  // Open connections, in all and by peer address.
  std::mutex peers_mutex;
  std::unordered_map<std::string, int> open_by_peer;
  int open_total = 0;

  // The open sessions, for the sweep of their deadlines.
  std::mutex sessions_mutex;
  std::unordered_map<const Session*, std::weak_ptr<Session>> sessions;

  Workers workers;
  // The order of the members matters, as they are destroyed from the last to the first. Handlers
  // still pending in ioc may hold the last reference to a session, whose destructor uses the maps
  // and mutexes above, so those must outlive ioc. The acceptor and the timer depend on ioc and
  // must go before it.
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  net::steady_timer sweep_timer{ioc};

  std::mutex run_mutex;
  bool bound = false, serving = false, stop_requested = false, serve_returned = false;
  std::condition_variable serve_done;

  // At least two workers, and a single peer gets at most three quarters of them, rounded down: 6
  // of 8, or 1 of 2. Some are thus left for other peers.
  ServerState(const Router& r, ServerOptions o)
      : router(r),
        options(o),
        workers(std::max(2, o.worker_threads), std::max(1, std::max(2, o.worker_threads) * 3 / 4)) {}

  // Takes a place for a new connection; false when the peer, or the server,
  // has no room left.
  bool admit_connection(const std::string& peer, bool local) {
    std::lock_guard lock(peers_mutex);
    int& n = open_by_peer[peer];
    const int cap = local ? options.local_peer_connections : options.peer_connections;
    if (n >= cap || open_total >= options.max_connections) {
      // The lookup above has just created an entry for a new peer; a refused one must not leave it
      // behind.
      if (n == 0) open_by_peer.erase(peer);
      return false;
    }
    ++n;
    ++open_total;
    return true;
  }
  void release_connection(const std::string& peer) {
    // Must run once for each successful admit_connection and not for a refused one; the session
    // keeps `admitted_` for that.
    std::lock_guard lock(peers_mutex);
    auto it = open_by_peer.find(peer);
    if (it != open_by_peer.end() && --it->second <= 0) open_by_peer.erase(it);
    --open_total;
  }

  void accept();
  void sweep();
};

// One connection, from accept to close. Each pending operation or job holds a shared pointer to
// it, so it is destroyed when none is left. Its steps follow one another: while a worker uses
// req_, no read or write is pending, so the fields need no lock. deadline_ is atomic because the
// sweep reads it from outside the session's strand.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(ServerState& server, tcp::socket socket, std::string peer, bool admitted)
      : server_(server),
        opt_(server.options),
        socket_(std::move(socket)),
        peer_(std::move(peer)),
        admitted_(admitted) {}
  ~Session() {
    {
      std::lock_guard lock(server_.sessions_mutex);
      server_.sessions.erase(this);
    }
    if (admitted_) server_.release_connection(peer_);
  }

  // Separate from the constructor because weak_from_this and shared_from_this work only once a
  // shared pointer owns the object. A connection that was not admitted gets its 503 without its
  // request being read.
  void start() {
    {
      std::lock_guard lock(server_.sessions_mutex);
      server_.sessions.emplace(this, weak_from_this());
    }
    if (!admitted_) {
      reply(error_response(503, "连接过多，请稍后再试"), false);
      return;
    }
    wait_for_request();
  }

 private:
  // A fixed time plus the time the size takes at the slowest accepted rate. With 30 seconds and
  // 10,000 bytes per second, 1,000,000 bytes get 30 + 100 = 130 seconds. A rate of 0 is raised to
  // 1 to avoid a division by zero.
  std::chrono::seconds body_deadline(std::size_t bytes) const {
    const std::size_t rate = std::max<std::size_t>(1, opt_.min_body_bytes_per_second);
    return std::chrono::seconds(opt_.body_seconds) + std::chrono::seconds(bytes / rate);
  }

  // Every wait on the peer has a deadline; the server's sweep cancels a
  // wait past it and `timed_out_` tells why (so that a 408 can still be
  // sent). A plain time stamp per wait costs far less than a timer each.
  void arm(std::chrono::seconds d) {
    timed_out_ = false;
    deadline_.store((std::chrono::steady_clock::now() + d).time_since_epoch().count(),
                    std::memory_order_relaxed);
  }
  void disarm() { deadline_.store(kNoDeadline, std::memory_order_relaxed); }

 public:
  // From the sweep: ends the current wait when its deadline has passed.
  bool overdue(std::int64_t now) const { return deadline_.load(std::memory_order_relaxed) < now; }
  void time_out() {
    // The sweep may run on another thread, so the cancel is posted to the session's strand. By the
    // time it runs, the wait may have ended and a new one begun, hence the second look at the
    // deadline. Disarming keeps the next sweep from picking the session again.
    net::post(socket_.get_executor(), [self = shared_from_this()] {
      if (!self->overdue(std::chrono::steady_clock::now().time_since_epoch().count())) return;
      self->disarm();
      self->timed_out_ = true;
      beast::error_code e;
      self->socket_.cancel(e);
    });
  }

 private:
  // An idle connection waits for the first byte of its next request.
  void wait_for_request() {
    // Bytes read beyond the previous request may already hold the next one; waiting for more could
    // then stall until the deadline.
    if (buffer_.size() > 0) return read_header();
    // The first request must begin within the header time, later ones within the keep-alive time.
    // Running out here closes the connection without a 408, as no request has begun.
    arm(std::chrono::seconds(served_ == 0 ? opt_.header_seconds : opt_.keep_alive_seconds));
    socket_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                              self->disarm();
                              if (ec) return self->close_now();
                              self->buffer_.commit(n);
                              self->read_header();
                            });
  }

  void read_header() {
    origin_.clear();
    // A Beast parser handles one message, so each request needs a fresh one.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(opt_.max_header_bytes));
    // The route's cap is set once the head is known; a length beyond every
    // cap is refused with the head.
    parser_->body_limit(opt_.max_body_bytes);
    // One deadline covers the whole head; bytes that trickle in don't extend it.
    arm(std::chrono::seconds(opt_.header_seconds));
    bh::async_read_header(socket_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, size_t) {
                            self->disarm();
                            self->on_header(ec);
                          });
  }

  // What a failed read of the head or the body is answered with; false when
  // the peer is gone and nothing can be answered.
  bool refuse_read(beast::error_code ec) {
    // Checked first because a cancelled read arrives as an ordinary error code that doesn't tell
    // of the timeout.
    if (timed_out_) {
      reply(error_response(408, "请求超时"), false);
    } else if (ec == bh::error::header_limit) {
      reply(error_response(431, "请求头过大"), false);
    } else if (ec == bh::error::body_limit) {
      reply(error_response(413, "上传内容过大"), false);
    } else if (ec.category() == bh::make_error_code(bh::error::bad_target).category() &&
               ec != bh::error::end_of_stream && ec != bh::error::partial_message) {
      reply(error_response(400, "请求格式错误"), false);
    } else {
      return false;
    }
    return true;
  }

  void on_header(beast::error_code ec) {
    if (ec) {
      if (!refuse_read(ec)) close_now();
      return;
    }
    const auto& head = parser_->get();
    req_ = Request{};
    req_.method = std::string(head.method_string());
    req_.remote_addr = peer_;
    std::size_t fields = 0;
    for (const auto& f : head) {
      ++fields;
      std::string name = lower(f.name_string());
      auto [it, fresh] = req_.headers.emplace(std::move(name), std::string(f.value()));
      if (!fresh) {
        // Repeated fields read as one list, as HTTP joins them.
        it->second += ", ";
        it->second += std::string_view(f.value());
      }
    }
    // served_ counts the requests before this one. With a maximum of 100, the hundredth sees 99 +
    // 1 < 100 fail and is answered with a close.
    keep_alive_ = head.keep_alive() && served_ + 1 < opt_.keep_alive_max_requests;
    // Set before the first refusal below, so that those answers also name the caller's origin.
    origin_ = req_.header("origin").value_or("");
    if (fields > opt_.max_header_fields) return reply(error_response(431, "请求头过大"), false);

    std::string_view target(head.target().data(), head.target().size());
    if (target.starts_with("http://") || target.starts_with("https://")) {
      size_t slash = target.find('/', target.find("//") + 2);
      target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    const size_t q = target.find('?');
    // The query is cut off before decoding, so an encoded "%3F" stays part of the path. An encoded
    // "%2F" does become a slash here and separates segments when the router splits the path.
    req_.path = percent_decode(target.substr(0, q), false);
    if (q != std::string_view::npos) parse_query(target.substr(q + 1), req_.query);

    if (auto enc = req_.header("content-encoding"); enc && lower(trim_copy(*enc)) != "identity")
      return reply(error_response(415, "不支持压缩的请求内容"), false);
    if (auto te = req_.header("transfer-encoding"); te && lower(trim_copy(*te)) != "chunked")
      return reply(error_response(400, "请求格式错误"), false);

    const Route* route = server_.router.find(req_.method, req_.path);
    streamed_ = route && route->streamed;
    // A path without a route gets the JSON cap, and the server's own maximum limits both cases.
    limit_ = std::min(route ? route->max_body : kJsonBodyLimit, opt_.max_body_bytes);
    // A request without a body skips the early gate and goes straight to a worker, where
    // dispatch() runs the gate.
    if (parser_->is_done()) return run();
    // A chunked body announces no length; for it the parser enforces limit_ while reading.
    if (auto len = parser_->content_length(); len && *len > limit_)
      return reply(error_response(413, "上传内容过大"), false);
    // Bodies beyond a JSON form come only from signed-in callers: the gate
    // runs before the body is read.
    if (route && route->gate != Gate::Public && limit_ > kJsonBodyLimit) {
      // The hooks run on a worker rather than an I/O thread. No read is pending meanwhile, so the
      // body stays unread until the result is posted back to the strand.
      server_.workers.submit(peer_, [self = shared_from_this()] {
        std::optional<Response> refused = self->server_.router.admit(self->req_);
        net::post(self->socket_.get_executor(), [self, refused = std::move(refused)]() mutable {
          if (refused) return self->reply(std::move(*refused), false);
          self->read_body();
        });
      });
      return;
    }
    read_body();
  }

  void read_body() {
    parser_->body_limit(limit_);
    const auto& head = parser_->get();
    // Such a client waits for a go-ahead before sending its body. It gets one only here, after the
    // size and gate checks, so a refused body need not be sent.
    auto expect = head.find(bh::field::expect);
    if (expect != head.end() && lower(std::string(expect->value())) == "100-continue") {
      arm(std::chrono::seconds(opt_.body_seconds));
      net::async_write(socket_, net::buffer(kContinue.data(), kContinue.size()),
                       [self = shared_from_this()](beast::error_code ec, size_t) {
                         self->disarm();
                         if (ec) return self->close_now();
                         self->read_rest();
                       });
      return;
    }
    read_rest();
  }

  void read_rest() {
    // Without an announced length the time is reckoned for the largest body the route takes.
    arm(body_deadline(parser_->content_length().value_or(limit_)));
    bh::async_read(socket_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
      self->disarm();
      if (!ec) return self->run();
      if (!self->refuse_read(ec)) self->close_now();
    });
  }

  // The complete request goes to a worker; its answer comes back here.
  void run() {
    req_.body = std::move(parser_->get().body());
    ++served_;
    // No deadline is armed while the worker runs, so the sweep doesn't cut off a slow handler. The
    // answer must return through the strand, since reply() uses the socket.
    server_.workers.submit(peer_, [self = shared_from_this()] {
      Response res = self->answer();
      net::post(self->socket_.get_executor(),
                [self, res = std::move(res)]() mutable { self->reply(std::move(res), self->keep_alive_); });
    });
  }

  Response answer() {
    // A browser's preflight is answered here, without a route or a gate. An OPTIONS request
    // without this header goes to the router like any other.
    if (req_.method == "OPTIONS" && req_.header("access-control-request-method")) {
      Response pre;
      pre.body = "OK";
      pre.content_type = "text/plain";
      pre.headers.emplace_back("Access-Control-Allow-Methods",
                               "DELETE, GET, HEAD, OPTIONS, PATCH, POST, PUT");
      std::string asked = req_.header("access-control-request-headers").value_or("");
      pre.headers.emplace_back("Access-Control-Allow-Headers", asked.empty() ? "*" : asked);
      pre.headers.emplace_back("Access-Control-Max-Age", "600");
      return pre;
    }
    const std::string type = lower(req_.header("content-type").value_or(""));
    if (streamed_) {
      // The body moves into the reader, so a streamed handler finds req_.body empty and must use
      // read_parts.
      req_.read_parts = part_reader(std::move(req_.body), req_.header("content-type").value_or(""));
      req_.body.clear();
    } else if (req_.body.empty()) {
      // Nothing to split: the route says what it misses.
    } else if (type.starts_with("multipart/form-data")) {
      // Read from the original header, not from `type`: the boundary is case-sensitive and `type`
      // has been lowered.
      const std::string boundary =
          header_param(req_.header("content-type").value_or(""), "boundary").value_or("");
      if (!parse_multipart(req_.body, boundary, req_)) return error_response(400, "请求格式错误");
    } else if (type.starts_with("application/x-www-form-urlencoded")) {
      parse_query(req_.body, req_.form);
    }
    return server_.router.dispatch(req_);
  }

  void reply(Response res, bool keep_alive) {
    keep_alive_ = keep_alive;
    // async_write keeps only a reference to the message, so it lives in a member until the write
    // has ended.
    res_.emplace();
    auto& out = *res_;
    out.version(11);
    out.result(static_cast<unsigned>(res.status));
    out.set(bh::field::content_type, wire_content_type(res.content_type));
    // Every origin is allowed with credentials: echo the caller's origin,
    // since "*" is not accepted together with credentials.
    out.set(bh::field::access_control_allow_origin, origin_.empty() ? "*" : origin_);
    out.set(bh::field::access_control_allow_credentials, "true");
    if (!origin_.empty()) out.set(bh::field::vary, "Origin");
    // set() replaces a field of the same name, so a handler's header overrides the ones set above.
    for (const auto& [k, v] : res.headers) out.set(k, v);
    const std::size_t size = res.body.size();
    out.body() = std::move(res.body);
    out.prepare_payload();
    // The answer to HEAD carries the length GET would have had but no content. The size was taken
    // before the body was moved and must be set again after it is cleared.
    if (req_.method == "HEAD") {
      out.body().clear();
      out.content_length(size);
    }
    out.keep_alive(keep_alive);
    // Frees the request, uploads included, before the write starts. It has to come after the test
    // for HEAD above, which still needs the method.
    req_ = Request{};
    arm(body_deadline(size));
    bh::async_write(socket_, out, [self = shared_from_this()](beast::error_code ec, size_t) {
      self->disarm();
      self->res_.reset();
      if (ec) return self->close_now();
      if (!self->keep_alive_) return self->close_gently();
      self->wait_for_request();
    });
  }

  // After the last answer: the peer may still be sending what was refused.
  // Reading on for a moment lets it read the answer instead of a reset.
  void close_gently() {
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    // This one deadline covers the whole drain, as drain() doesn't arm again; a peer that goes on
    // sending is cut off then.
    arm(std::chrono::seconds(5));
    drain();
  }
  void drain() {
    // What arrives is thrown away, so the buffer doesn't grow with it. The loop ends with an error
    // code: the peer has closed, or the deadline cancelled the read.
    buffer_.clear();
    socket_.async_read_some(buffer_.prepare(65536),
                            [self = shared_from_this()](beast::error_code ec, size_t) {
                              if (ec) {
                                self->disarm();
                                return self->close_now();
                              }
                              self->drain();
                            });
  }

  // Errors are ignored because the peer may already be gone. No new operation is started, so the
  // session is freed once its last handler returns.
  void close_now() {
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
  }

  ServerState& server_;
  const ServerOptions& opt_;
  tcp::socket socket_;
  static constexpr std::int64_t kNoDeadline = std::numeric_limits<std::int64_t>::max();
  std::atomic<std::int64_t> deadline_{kNoDeadline};
  bool timed_out_ = false;
  beast::flat_buffer buffer_;
  std::optional<bh::request_parser<bh::string_body>> parser_;
  std::optional<bh::response<bh::string_body>> res_;
  Request req_;
  std::string peer_, origin_;
  std::size_t limit_ = kJsonBodyLimit;
  bool streamed_ = false;  // the route takes its body part by part
  int served_ = 0;
  bool keep_alive_ = true;
  const bool admitted_;
};

// Four times a second: the waits past their deadline end.
void ServerState::sweep() {
  // Sets the precision of the deadlines: a wait can end about a quarter of a second late.
  sweep_timer.expires_after(std::chrono::milliseconds(250));
  sweep_timer.async_wait([this](beast::error_code ec) {
    if (ec) return;
    const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    // Declared outside the locked block on purpose. One of these pointers may turn out to be the
    // last to its session, and the destructor takes sessions_mutex, which would deadlock if it
    // were still held.
    std::vector<std::shared_ptr<Session>> late;
    {
      std::lock_guard lock(sessions_mutex);
      // The raw pointer is valid under the lock, since a session removes itself under the same
      // mutex before its memory goes. lock() gives nothing for a session already being destroyed.
      for (const auto& [raw, weak] : sessions)
        if (raw->overdue(now))
          if (auto s = weak.lock()) late.push_back(std::move(s));
    }
    for (auto& s : late) s->time_out();
    sweep();
  });
}

// Programs this process starts (a restarted client, the browser host, a
// firewall command) must not inherit the service's sockets: a listening
// socket left open in a child holds the port after this process has ended.
// Asio opens its sockets inheritable.
template <class Handle>
void keep_from_children(Handle h) {
#ifdef _WIN32
  SetHandleInformation(reinterpret_cast<HANDLE>(h), HANDLE_FLAG_INHERIT, 0);
#else
  const int flags = ::fcntl(h, F_GETFD);
  if (flags >= 0) ::fcntl(h, F_SETFD, flags | FD_CLOEXEC);
#endif
}

void ServerState::accept() {
  // Each socket gets a strand of its own, so the handlers of one session don't run at the same
  // time although several threads serve ioc.
  acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (!acceptor.is_open()) return;
      // Out of descriptors and the like: try again shortly.
      auto timer = std::make_shared<net::steady_timer>(ioc, std::chrono::milliseconds(50));
      // The handler captures the timer to keep it alive; destroying it would cancel the wait.
      timer->async_wait([this, timer](beast::error_code) { accept(); });
      return;
    }
    beast::error_code e;
    socket.set_option(tcp::no_delay(true), e);
    keep_from_children(socket.native_handle());
    auto ep = socket.remote_endpoint(e);
    net::ip::address addr = ep.address();
    if (addr.is_v6() && addr.to_v6().is_v4_mapped())
      addr = net::ip::make_address_v4(net::ip::v4_mapped, addr.to_v6());
    const std::string peer = addr.to_string();
    const bool admitted = admit_connection(peer, is_local_peer(addr));
    std::make_shared<Session>(*this, std::move(socket), peer, admitted)->start();
    accept();
  });
}

}  // namespace

struct Server::Impl : ServerState {
  using ServerState::ServerState;
};

Server::Server(const Router& router, ServerOptions options)
    : impl_(std::make_unique<Impl>(router, options)) {}

Server::~Server() {
  // The order matters: stop() first ends the I/O, then the workers finish their queue. Their
  // answers are still posted to ioc, which must exist but no longer runs them.
  stop();
  impl_->workers.stop();
}

int Server::bind(const std::string& host, int port) {
  auto& acc = impl_->acceptor;
  try {
    tcp::resolver resolver(impl_->ioc);
    auto results = resolver.resolve(host, std::to_string(port), tcp::resolver::passive);
    if (results.empty()) throw std::runtime_error("no address");
    // Only the first resolved address is used. The port returned is the real one, so binding to
    // port 0 tells which port the system chose.
    const tcp::endpoint ep = *results.begin();
    acc.open(ep.protocol());
    keep_from_children(acc.native_handle());
    // Address reuse for quick restarts, but not port sharing: a second
    // program on the same port must fail to start instead of splitting the
    // traffic.
    acc.set_option(net::socket_base::reuse_address(true));
    acc.bind(ep);
    acc.listen(1024);
    std::lock_guard lock(impl_->run_mutex);
    impl_->bound = true;
    return acc.local_endpoint().port();
  } catch (const std::exception&) {
    beast::error_code ec;
    acc.close(ec);
    throw std::runtime_error("无法监听 " + host + ":" + std::to_string(port) + "（地址无效或端口已被占用）");
  }
}

bool Server::serve() {
  auto& s = *impl_;
  {
    std::lock_guard lock(s.run_mutex);
    // Checked under run_mutex together with setting `serving`, so a stop() either is seen here or
    // finds `serving` set and waits. The result is true when stopped beforehand and false when
    // bind() has not succeeded.
    if (s.stop_requested || !s.bound) {
      s.serve_returned = true;
      s.serve_done.notify_all();
      return s.stop_requested;
    }
    s.serving = true;
  }
  s.accept();
  s.sweep();
  unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  // By default half the hardware threads, from 1 to 4: 8 give 4, 2 give 1. The calling thread is
  // one of them, so the loop below starts at 1.
  const int io =
      s.options.io_threads > 0 ? s.options.io_threads : static_cast<int>(std::clamp(hw / 2, 1u, 4u));
  std::vector<std::thread> more;
  for (int i = 1; i < io; ++i) more.emplace_back([&s] { s.ioc.run(); });
  s.ioc.run();
  for (auto& t : more) t.join();
  beast::error_code ec;
  s.acceptor.close(ec);
  std::lock_guard lock(s.run_mutex);
  s.serving = false;
  s.serve_returned = true;
  s.serve_done.notify_all();
  return true;
}

// Waits until serve() has returned, so it must not be called from an I/O thread, which serve()
// itself joins. Pending reads and writes are abandoned. The request to stop stays set, so the
// server can't serve again.
void Server::stop() {
  if (!impl_) return;
  auto& s = *impl_;
  std::unique_lock lock(s.run_mutex);
  s.stop_requested = true;
  s.ioc.stop();
  if (!s.serving) {
    beast::error_code ec;
    if (!s.serve_returned) s.acceptor.close(ec);
    return;
  }
  s.serve_done.wait(lock, [&s] { return s.serve_returned; });
}

bool Server::running() const {
  std::lock_guard lock(impl_->run_mutex);
  return impl_->serving;
}

// ---- client -----------------------------------------------------------------

ClientResult call(const std::string& host, int port, const std::string& method, const std::string& path,
                  const std::string& body, const std::map<std::string, std::string>& headers,
                  double timeout_seconds) {
  ClientResult out;
  httplib::Client cli(host, port);
  // Splits the seconds: 2.5 gives 2 and 500000 microseconds. The limit applies to connecting,
  // reading and writing separately, so the whole call can take longer.
  auto sec = static_cast<time_t>(timeout_seconds);
  auto usec = static_cast<time_t>((timeout_seconds - static_cast<double>(sec)) * 1e6);
  cli.set_connection_timeout(sec, usec);
  cli.set_read_timeout(sec, usec);
  cli.set_write_timeout(sec, usec);
  httplib::Headers h;
  std::string content_type = "application/json";
  for (const auto& [k, v] : headers) {
    // httplib takes the content type as its own argument, so it is kept out of the header list.
    // GET and OPTIONS don't use it.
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
  // Only a failed exchange sets `error`; an answer such as 404 counts as a result and is reported
  // through `status`.
  if (!res) {
    out.error = httplib::to_string(res.error());
    return out;
  }
  out.status = res->status;
  out.body = res->body;
  // Names are lowered for lookup, and of a repeated header the last value stays.
  for (const auto& [k, v] : res->headers) out.headers[lower(k)] = v;
  return out;
}

}  // namespace tamsu::http
