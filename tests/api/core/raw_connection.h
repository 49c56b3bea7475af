// A connection to a test server that sends exactly the bytes a test gives
// and reads the answers as they come, for what an HTTP client library
// would not send (broken framing, raw bytes, trickles).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tamsu::testing {

// A connection that sends exactly the bytes a test gives, from a chosen
// loopback address (127.0.0.x stand for other computers on the LAN).
class Raw {
 public:
  explicit Raw(int port, const char* from = "127.0.0.1", int timeout_ms = 10000) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (std::string_view(from) != "127.0.0.1") {
      // The port is still chosen by connect(), as for any client.
      int yes = 1;
      ::setsockopt(fd_, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &local.sin_addr);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Raw() { ::close(fd_); }
  bool connected() const { return connected_; }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t k = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (k <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(k));
    }
    return true;
  }

  struct Answer {
    int status = 0;  // 0: the connection closed (or stayed silent) without one
    std::string head, body;
    nlohmann::json detail() const {
      nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
      return j.is_object() ? j.value("detail", nlohmann::json()) : nlohmann::json();
    }
  };
  // The next answer on the connection.
  Answer read() {
    Answer a;
    size_t end;
    while ((end = in_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return a;
    a.head = in_.substr(0, end);
    in_.erase(0, end + 4);
    a.status = std::atoi(a.head.substr(9, 3).c_str());
    size_t length = 0;
    std::string lower_head = a.head;
    for (auto& c : lower_head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (auto p = lower_head.find("content-length:"); p != std::string::npos)
      length = std::stoul(lower_head.substr(p + 15));
    while (in_.size() < length)
      if (!fill()) break;
    a.body = in_.substr(0, length);
    in_.erase(0, std::min(length, in_.size()));
    return a;
  }
  // Whether the server closed the connection (within the read timeout).
  bool closed() {
    char c;
    return ::recv(fd_, &c, 1, 0) == 0;
  }

 private:
  bool fill() {
    char buf[65536];
    ssize_t k = ::recv(fd_, buf, sizeof buf, 0);
    if (k <= 0) return false;
    in_.append(buf, static_cast<size_t>(k));
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
  std::string in_;
};

}  // namespace tamsu::testing
