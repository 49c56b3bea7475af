// The route table: registration (gates and body caps declared there,
// duplicates refused), matching a path to its route, and running a route's
// gate, body split and handler with every failure turned into the error
// form.
#include <cstdio>
#include <stdexcept>

#include "api/core/http.h"
#include "api/core/multipart.h"
#include "api/util/text.h"

namespace tamsu::http {

namespace {

// Empty segments are dropped, so "/x//y/" and "/x/y" both give {"x", "y"}, while "/" and "" give
// an empty list. Patterns and request paths both go through here, which makes leading, doubled and
// trailing slashes irrelevant to matching.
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

// The size must exceed 2 so that a name remains between the braces: "{a}" is a parameter, "{}" is
// a literal.
bool is_param_segment(const std::string& seg) {
  return seg.size() > 2 && seg.front() == '{' && seg.back() == '}';
}

}  // namespace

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
    case Gate::Finance:
      return "finance";
    case Gate::FinanceWrite:
      return "finance_write";
  }
  // Reached only by a value outside the enumerators listed above.
  return "?";
}

void Router::add(std::string method, std::string pattern, Gate gate, Handler handler) {
  add_route(std::move(method), std::move(pattern), gate, std::move(handler), kJsonBodyLimit, BodyKind::json);
}

void Router::post(std::string pattern, Gate gate, std::size_t max_body, Handler h) {
  add_route("POST", std::move(pattern), gate, std::move(h), max_body, BodyKind::json);
}

void Router::post_upload(std::string pattern, Gate gate, std::size_t max_body, Handler h) {
  add_route("POST", std::move(pattern), gate, std::move(h), max_body, BodyKind::upload);
}

void Router::post_streamed(std::string pattern, Gate gate, std::size_t max_body, Handler h) {
  add_route("POST", std::move(pattern), gate, std::move(h), max_body, BodyKind::streamed);
}

void Router::add_route(std::string method, std::string pattern, Gate gate, Handler handler,
                       std::size_t max_body, BodyKind body) {
  // Checked before the moves below, because the message still needs both strings.
  if (max_body == 0) throw std::logic_error("route without a body limit: " + method + " " + pattern);
  Route r;
  r.method = std::move(method);
  r.pattern = std::move(pattern);
  r.gate = gate;
  r.handler = std::move(handler);
  r.max_body = max_body;
  r.body = body;
  r.segments = split_path(r.pattern);
  // "/x/{id}/export" counts 2 literals; find() uses the count to rank patterns that match the same
  // path.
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

// Returns the matching route with the most literal segments, or null. On equal counts the earlier
// registration wins: for /a/b, "/a/{p}" and "/{q}/b" both count 1. `path_known` reports that a
// pattern fits under another method, so it matters only when the result is null.
const Route* Router::find(const std::string& req_method, const std::string& path, bool* path_known) const {
  const auto segs = split_path(path);
  const Route* best = nullptr;
  // HEAD is served by the GET route; the server drops the body when it writes the answer.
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

// Runs `fn`, turning every failure into the error form.
template <class Fn>
Response Router::guarded(const Request& req, Fn&& fn) const {
  try {
    return fn();
  } catch (const NotTextError& e) {
    // Without a field name or a label function the error's own detail is sent; otherwise the
    // message is built from the field's label.
    if (e.field().empty() || !label_of_) return error_response(e.status(), e.detail());
    return error_response(e.status(), NotTextError::message(label_of_(e.field())));
  } catch (const ApiError& e) {
    return error_response(e.status(), e.detail());
  } catch (const std::exception& e) {
    // Never the request body or headers: they may carry passwords or tokens.
    std::fprintf(stderr, "tamsu: %s %s failed: %s\n", req.method.c_str(), text::valid_utf8(req.path).c_str(),
                 text::valid_utf8(e.what()).c_str());
    // The caller gets only this general text; the exception's message goes to stderr.
    return error_response(500, "服务器内部错误");
  } catch (...) {
    std::fprintf(stderr, "tamsu: %s %s failed\n", req.method.c_str(), text::valid_utf8(req.path).c_str());
    return error_response(500, "服务器内部错误");
  }
}

// The gate on its own, which the server runs before reading a large or uploaded body. An empty
// result means "read on", also for an unknown path, which dispatch() answers later. dispatch()
// runs the gate again, so both hooks can run twice for one request.
std::optional<Response> Router::admit(Request& req) const {
  const Route* route = find(req.method, req.path);
  if (!route || route->gate == Gate::Public) return std::nullopt;
  Response r = guarded(req, [&]() -> Response {
    if (before_gate_) before_gate_();
    // With no authorizer set, a route that isn't public is refused, not opened.
    if (!authorize_) return error_response(401, "未登录");
    authorize_(req, route->gate);
    // Status 0 is no HTTP status; it marks a passed gate, since the lambda has to return some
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
    // find() matched equal segment counts, so one index fits both lists. "{id}" against "42"
    // stores path_params["id"] = "42", before the authorizer and the handler run.
    for (size_t i = 0; i < segs.size(); ++i) {
      const auto& s = best->segments[i];
      if (is_param_segment(s)) req.path_params[s.substr(1, s.size() - 2)] = segs[i];
    }
    if (best->gate != Gate::Public) {
      if (before_gate_) before_gate_();
      if (!authorize_) return error_response(401, "未登录");
      // A refusal arrives as an exception, which guarded() turns into the answer; returning
      // normally means admitted.
      authorize_(req, best->gate);
    }
    // Comes after the gate, so a refused caller's body is never split, and before the handler,
    // which relies on the result.
    if (!detail::take_body(best->body, req)) return error_response(400, "请求格式错误");
    return best->handler(req);
  });
}

}  // namespace tamsu::http
