// A plain HTTP call over cpp-httplib, for the start-up's health wait and for
// tests.
#include <httplib.h>

#include "api/core/http.h"
#include "api/core/http_text.h"

namespace tamsu::http {

using detail::lower;

// Failures come back in `out.error`: an unsupported method before anything is sent, or httplib's
// own error text when no answer arrived. `status` and `body` are filled in only from a real
// answer, whatever its status code.
ClientResult call(const std::string& host, int port, const std::string& method, const std::string& path,
                  const std::string& body, const std::map<std::string, std::string>& headers,
                  double timeout_seconds) {
  ClientResult out;
  httplib::Client cli(host, port);
  auto sec = static_cast<time_t>(timeout_seconds);
  // The fraction becomes microseconds: 2.5 gives 2 and 500000. Connecting, reading and writing
  // each get this limit separately, so a whole call may outlast `timeout_seconds`.
  auto usec = static_cast<time_t>((timeout_seconds - static_cast<double>(sec)) * 1e6);
  cli.set_connection_timeout(sec, usec);
  cli.set_read_timeout(sec, usec);
  cli.set_write_timeout(sec, usec);
  httplib::Headers h;
  std::string content_type = "application/json";
  for (const auto& [k, v] : headers) {
    // httplib takes the content type as its own argument, so it is kept out of `h`. A GET or
    // OPTIONS call therefore drops it.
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
  // Names are lowercased for lookup; of a repeated header, the last value wins.
  for (const auto& [k, v] : res->headers) out.headers[lower(k)] = v;
  return out;
}

}  // namespace tamsu::http
