// What unauthenticated bodies cost the service: starts tamsu-server on an
// empty embedded database, notes its resident memory at rest, then sends
// three 256 MiB bodies at once from three connections (one with a length,
// one chunked, one with neither) and, after them, a gzip body that inflates
// to 256 MiB. Prints the idle and peak resident memory and what each sender
// was answered.
//
//   tamsu-bench-body-flood build/bin/tamsu-server [port]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A multiple of both block sizes used below. The senders' 64 KiB blocks reach it after exactly
// 4096 sends, so the body matches the announced Content-Length, and gzip_of_zeros() reaches it
// after 256 blocks of 1 MiB.
constexpr std::size_t kBody = 256ull << 20;

// Reads the second field of statm, the resident pages, and scales it by the page size: with
// 4096-byte pages, 1000 pages give 4000 KiB. If the file cannot be read the result is 0, which the
// sampler's maximum ignores.
long rss_kib(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/statm");
  long size = 0, resident = 0;
  f >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  // The 30 seconds bound a single blocking call, not the whole exchange. A server that stops
  // reading or stays silent makes send() or recv() fail, which ends the loops in send_all() and
  // answer_of().
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return fd;
}

bool send_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    // The server may refuse a body and close while it is still being sent. Without MSG_NOSIGNAL
    // that would raise SIGPIPE and end the benchmark; here it comes back as an error. A short send
    // is normal and the loop carries on from where it stopped.
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// The status line of whatever came back, or why nothing did.
std::string answer_of(int fd) {
  std::string got;
  char buf[4096];
  for (;;) {
    ssize_t k = ::recv(fd, buf, sizeof buf, 0);
    if (k <= 0) break;
    got.append(buf, static_cast<std::size_t>(k));
    // Searches all that has come so far, since the line end may be split between two reads.
    // Stopping here matters on a connection the server keeps open, where waiting for the close
    // would run into the timeout.
    if (got.find("\r\n") != std::string::npos) break;
  }
  if (got.empty()) return "no answer (connection dropped)";
  return got.substr(0, got.find("\r\n"));
}

// One request and its outcome. A non-empty gzip makes run() send that body whole; otherwise it
// sends kBody bytes of filler, framed as chunks if chunked is set. run() fills in result and sent.
struct Sender {
  Sender(std::string n, std::string h, bool c = false) : name(std::move(n)), head(std::move(h)), chunked(c) {}
  std::string name, head;
  bool chunked = false;
  std::string gzip;  // a compressed body sent whole
  std::string result;
  std::size_t sent = 0;
};

void run(Sender& s, int port) {
  int fd = connect_to(port);
  if (fd < 0) {
    s.result = "cannot connect";
    return;
  }
  // Reads while the body is still going out, because the server may answer and close early, and an
  // answer left unread until afterwards could be lost to a reset. This thread writes only
  // s.result, the sending side only s.sent, until the join.
  std::thread reader([&] { s.result = answer_of(fd); });
  std::string block(64 << 10, 'x');
  bool ok = send_all(fd, s.head.data(), s.head.size());
  if (!s.gzip.empty()) {
    ok = ok && send_all(fd, s.gzip.data(), s.gzip.size());
    s.sent = s.gzip.size();
  } else {
    char size_line[32];
    // Chunk sizes are written in hex: 65536 bytes become "10000" and a line end.
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", block.size());
    while (ok && s.sent < kBody) {
      if (s.chunked) ok = send_all(fd, size_line, std::strlen(size_line));
      ok = ok && send_all(fd, block.data(), block.size());
      if (s.chunked) ok = ok && send_all(fd, "\r\n", 2);
      // Counts payload in whole blocks that went out, without the chunk framing, so a refused
      // sender shows roughly how far it got.
      if (ok) s.sent += block.size();
    }
    if (ok && s.chunked) send_all(fd, "0\r\n\r\n", 5);
  }
  ::shutdown(fd, SHUT_WR);
  // The descriptor must stay open until the reader is done with it, so the close comes after the
  // join.
  reader.join();
  ::close(fd);
}

std::string gzip_of_zeros(std::size_t n) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip wrapper, as Content-Encoding: gzip needs,
  // around the largest window, 15 bits.
  deflateInit2(&z, 9, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY);
  std::string in(1 << 20, '\0'), out;
  char buf[1 << 16];
  for (std::size_t done = 0; done < n; done += in.size()) {
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    // The last block has to carry Z_FINISH so that the stream gets its trailer. For 256 MiB that
    // is the round where done is 255 MiB.
    const int flush = done + in.size() >= n ? Z_FINISH : Z_NO_FLUSH;
    // A completely filled output buffer means deflate may hold more, so it is called again until
    // it leaves room; only then may the next input block replace this one.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH/TO/tamsu-server [port]\n", argv[0]);
    return 2;
  }
  const int port = argc > 2 ? std::atoi(argv[2]) : 18997;
  const fs::path dir = fs::temp_directory_path() / ("tamsu-flood-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string db = (dir / "tamsu.db").string();
  const std::string port_text = std::to_string(port);

  const pid_t server = ::fork();
  if (server == 0) {
    ::setenv("TAMSU_DB_MODE", "sqlite", 1);
    ::setenv("TAMSU_SQLITE_PATH", db.c_str(), 1);
    ::setenv("TAMSU_INITIAL_ADMIN_PASSWORD", "bench-admin-pw", 1);
    std::freopen((dir / "server.log").c_str(), "w", stdout);
    ::execl(argv[1], argv[1], "--host", "127.0.0.1", "--port", port_text.c_str(), nullptr);
    // Reached only if the exec failed. _Exit skips the exit handlers and stdio buffers copied from
    // the parent.
    std::_Exit(127);
  }
  bool up = false;
  // Up to 200 tries 50 ms apart, about 10 seconds when connections are refused at once. A refused
  // connection just means another try.
  for (int i = 0; i < 200 && !up; ++i) {
    std::this_thread::sleep_for(50ms);
    int fd = connect_to(port);
    if (fd < 0) continue;
    const std::string get = "GET /api/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    up = send_all(fd, get.data(), get.size()) && answer_of(fd).find("200") != std::string::npos;
    ::close(fd);
  }
  if (!up) {
    std::fprintf(stderr, "the server did not start\n");
    ::kill(server, SIGTERM);
    return 1;
  }
  std::this_thread::sleep_for(500ms);
  const long idle = rss_kib(server);

  std::atomic<bool> sampling{true};
  // Starts at the idle figure, so the increases printed at the end cannot be negative. The sampler
  // is the sole writer once it runs, so a plain compare and store is enough.
  std::atomic<long> peak{idle};
  std::thread sampler([&] {
    while (sampling) {
      const long now = rss_kib(server);
      if (now > peak) peak = now;
      std::this_thread::sleep_for(2ms);
    }
  });

  const std::string length = std::to_string(kBody);
  std::vector<Sender> senders = {
      {"with a length, to an import",
       "POST /api/import/residents HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; "
       "boundary=b\r\nContent-Length: " +
           length + "\r\n\r\n"},
      {"chunked, to the sign-in",
       "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
       "Transfer-Encoding: chunked\r\n\r\n",
       true},
      {"without a length, to a backup upload",
       "POST /api/backups/upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; "
       "boundary=b\r\n\r\n"},
  };
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  // The threads hold references into senders, so the vector must not grow or be destroyed before
  // they are joined.
  for (auto& s : senders) threads.emplace_back([&s, port] { run(s, port); });
  for (auto& t : threads) t.join();
  // Taken before the gzip request starts. peak is not reset afterwards, so the overall figure
  // covers both phases.
  const long three = peak;

  Sender bomb("gzip inflating to 256 MiB, to the sign-in", "");
  bomb.gzip = gzip_of_zeros(kBody);
  // Built after the compression because Content-Length is the compressed size, not the 256 MiB it
  // inflates to.
  bomb.head =
      "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Encoding: "
      "gzip\r\nContent-Length: " +
      std::to_string(bomb.gzip.size()) + "\r\n\r\n";
  run(bomb, port);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Sampling goes on briefly after the answer, so memory taken late still counts towards the peak.
  std::this_thread::sleep_for(200ms);
  sampling = false;
  sampler.join();

  // The server still answers.
  std::string after = "no answer";
  if (int fd = connect_to(port); fd >= 0) {
    const std::string get = "GET /api/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    if (send_all(fd, get.data(), get.size())) after = answer_of(fd);
    ::close(fd);
  }
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing before the figures are printed.
  fs::remove_all(dir, ec);

  for (const auto& s : {senders[0], senders[1], senders[2], bomb})
    std::printf("  %-45s sent %6.1f MiB, answered: %s\n", s.name.c_str(), s.sent / 1048576.0,
                s.result.c_str());
  std::printf("  /api/health afterwards: %s\n", after.c_str());
  std::printf(
      "  resident memory: idle %.1f MiB, peak with three 256 MiB bodies %.1f MiB (+%.1f MiB), "
      "peak overall %.1f MiB (+%.1f MiB), %.1f s\n",
      idle / 1024.0, three / 1024.0, (three - idle) / 1024.0, peak / 1024.0, (peak - idle) / 1024.0, secs);
  return 0;
}
