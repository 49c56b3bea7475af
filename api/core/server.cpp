// The HTTP server over Boost.Beast. A few I/O threads read requests (with
// deadlines, header caps and the route's body cap) and write answers;
// complete requests go to the workers (workers.h), shared fairly between the
// peers. A slow or hostile peer costs an I/O wait, never a worker, and a body
// is kept only once it is known to fit. This is the one file that sees Beast.
#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "api/core/http.h"
#include "api/core/http_text.h"
#include "api/core/workers.h"
#include "platform/platform.h"

namespace tamsu::http {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bh = boost::beast::http;
using tcp = net::ip::tcp;
using detail::lower;
using detail::parse_query;
using detail::percent_decode;
using detail::trim_copy;
using detail::Workers;

// JSON goes out with its charset named, and uncompressed whatever the
// client accepts: on loopback and an office LAN that is the faster choice
// (brotli at its slowest setting once took half a second for one page of
// 200 residents).
constexpr const char* kJsonContentType = "application/json; charset=utf-8";

std::string wire_content_type(const std::string& type) {
  return type == "application/json" ? std::string(kJsonContentType) : type;
}

bool is_local_peer(const net::ip::address& a) {
  if (a.is_v4()) return a.to_v4() == net::ip::address_v4::loopback();
  return a.is_v6() && a.to_v6() == net::ip::address_v6::loopback();
}

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// What makes a request large for the memory trim: an upload, an answer of a
// workbook or a long list, or work long enough to have built a great deal
// (a restore, a drill, an import); most requests are none of these and
// cost no trim.
constexpr std::size_t kLargeBody = 256u << 10;
constexpr std::size_t kLargeAnswer = 1u << 20;
constexpr auto kLargeWork = std::chrono::milliseconds(100);

class Session;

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
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  net::steady_timer sweep_timer{ioc};

  // After a large request (its body, its answer or its work), the memory it
  // freed goes back to the system, once the answer is on its way; one trim
  // at a time, a second large request meanwhile needing none of its own.
  std::atomic<bool> trimming{false};
  void return_free_memory() {
    if (trimming.exchange(true)) return;
    platform::return_free_memory();
    trimming = false;
  }

  std::mutex run_mutex;
  bool bound = false, serving = false, stop_requested = false, serve_returned = false;
  std::condition_variable serve_done;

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
      if (n == 0) open_by_peer.erase(peer);
      return false;
    }
    ++n;
    ++open_total;
    return true;
  }
  void release_connection(const std::string& peer) {
    std::lock_guard lock(peers_mutex);
    auto it = open_by_peer.find(peer);
    if (it != open_by_peer.end() && --it->second <= 0) open_by_peer.erase(it);
    --open_total;
  }

  void accept();
  void sweep();
};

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
    if (buffer_.size() > 0) return read_header();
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
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(opt_.max_header_bytes));
    // The route's cap is set once the head is known; a length beyond every
    // cap is refused with the head.
    parser_->body_limit(opt_.max_body_bytes);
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
    keep_alive_ = head.keep_alive() && served_ + 1 < opt_.keep_alive_max_requests;
    origin_ = req_.header("origin").value_or("");
    if (fields > opt_.max_header_fields) return reply(error_response(431, "请求头过大"), false);
    // HTTP/1.1 asks for exactly one Host (HTTP/1.0 knew none, so there it may
    // be missing); two of them leave unsaid which host was meant.
    const std::size_t hosts = head.count(bh::field::host);
    if (hosts > 1) return reply(error_response(400, "请求格式错误：Host 请求头重复"), false);
    if (hosts == 0 && head.version() >= 11)
      return reply(error_response(400, "请求格式错误：缺少 Host 请求头"), false);

    std::string_view target(head.target().data(), head.target().size());
    if (target.starts_with("http://") || target.starts_with("https://")) {
      size_t slash = target.find('/', target.find("//") + 2);
      target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    const size_t q = target.find('?');
    req_.path = percent_decode(target.substr(0, q), false);
    if (q != std::string_view::npos) parse_query(target.substr(q + 1), req_.query);

    if (auto enc = req_.header("content-encoding"); enc && lower(trim_copy(*enc)) != "identity")
      return reply(error_response(415, "不支持压缩的请求内容"), false);
    if (auto te = req_.header("transfer-encoding"); te && lower(trim_copy(*te)) != "chunked")
      return reply(error_response(400, "请求格式错误"), false);

    const Route* route = server_.router.find(req_.method, req_.path);
    body_kind_ = route ? route->body : BodyKind::json;
    limit_ = std::min(route ? route->max_body : kJsonBodyLimit, opt_.max_body_bytes);
    if (parser_->is_done()) return run();
    if (auto len = parser_->content_length(); len && *len > limit_)
      return reply(error_response(413, "上传内容过大"), false);
    // Uploads, and bodies beyond a JSON form, come only from signed-in
    // callers: the gate runs before the body is read.
    if (route && route->gate != Gate::Public && (body_kind_ != BodyKind::json || limit_ > kJsonBodyLimit)) {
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
    server_.workers.submit(peer_, [self = shared_from_this()] {
      const auto started = std::chrono::steady_clock::now();
      const std::size_t body = self->req_.body.size();  // the router may take the body
      Response res = self->answer();
      const bool large = body >= kLargeBody || res.body.size() >= kLargeAnswer ||
                         std::chrono::steady_clock::now() - started >= kLargeWork;
      net::post(self->socket_.get_executor(),
                [self, res = std::move(res)]() mutable { self->reply(std::move(res), self->keep_alive_); });
      if (large) self->server_.return_free_memory();
    });
  }

  Response answer() {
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
    return server_.router.dispatch(req_);
  }

  void reply(Response res, bool keep_alive) {
    keep_alive_ = keep_alive;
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
    for (const auto& [k, v] : res.headers) out.set(k, v);
    const std::size_t size = res.body.size();
    out.body() = std::move(res.body);
    out.prepare_payload();
    if (req_.method == "HEAD") {
      out.body().clear();
      out.content_length(size);
    }
    out.keep_alive(keep_alive);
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
    arm(std::chrono::seconds(5));
    drain();
  }
  void drain() {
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
  BodyKind body_kind_ = BodyKind::json;
  int served_ = 0;
  bool keep_alive_ = true;
  const bool admitted_;
};

// Four times a second: the waits past their deadline end.
void ServerState::sweep() {
  sweep_timer.expires_after(std::chrono::milliseconds(250));
  sweep_timer.async_wait([this](beast::error_code ec) {
    if (ec) return;
    const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::vector<std::shared_ptr<Session>> late;
    {
      std::lock_guard lock(sessions_mutex);
      for (const auto& [raw, weak] : sessions)
        if (raw->overdue(now))
          if (auto s = weak.lock()) late.push_back(std::move(s));
    }
    for (auto& s : late) s->time_out();
    sweep();
  });
}

void ServerState::accept() {
  acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (!acceptor.is_open()) return;
      // Out of descriptors and the like: try again shortly.
      auto timer = std::make_shared<net::steady_timer>(ioc, std::chrono::milliseconds(50));
      timer->async_wait([this, timer](beast::error_code) { accept(); });
      return;
    }
    beast::error_code e;
    socket.set_option(tcp::no_delay(true), e);
    platform::keep_socket_from_children(static_cast<std::uintptr_t>(socket.native_handle()));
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
  stop();
  impl_->workers.stop();
}

int Server::bind(const std::string& host, int port) {
  auto& acc = impl_->acceptor;
  try {
    tcp::resolver resolver(impl_->ioc);
    auto results = resolver.resolve(host, std::to_string(port), tcp::resolver::passive);
    if (results.empty()) throw std::runtime_error("no address");
    const tcp::endpoint ep = *results.begin();
    acc.open(ep.protocol());
    platform::keep_socket_from_children(static_cast<std::uintptr_t>(acc.native_handle()));
    // Quick restarts, but no port sharing: a second program on the same
    // port must fail to start instead of splitting the traffic.
    platform::claim_port_alone(static_cast<std::uintptr_t>(acc.native_handle()));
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

}  // namespace tamsu::http
