// For tests: a TCP listener on 127.0.0.1 that records every byte that reaches it and either
// never answers (holding each connection open) or, once a request's headers are in, writes
// fixed bytes and closes. It stands for a proxy, a stalled service or a server that should
// receive nothing.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lmr::testutil {

// A listening TCP socket on 127.0.0.1 at a port the system picks, stored in `port`. Throws,
// naming `who`, when there is none to be had.
inline int ListenOnLoopback(int backlog, int& port, const char* who) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error(std::string(who) + ": listen on 127.0.0.1");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

class RawListener {
 public:
  // An empty answer: never answer.
  explicit RawListener(std::string answer = "") : answer_(std::move(answer)) {
    listen_fd_ = ListenOnLoopback(16, port_, "raw listener");
    if (::pipe(stop_) != 0) throw std::runtime_error("raw listener: pipe");
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawListener() {
    (void)!::write(stop_[1], "x", 1);
    thread_.join();
    ::close(listen_fd_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;

  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Everything received so far, all connections in order of arrival.
  std::string Received() const {
    std::lock_guard lock(mu_);
    return received_;
  }
  int Connections() const {
    std::lock_guard lock(mu_);
    return connections_;
  }

 private:
  struct Peer {
    int fd;
    std::string seen;
  };

  void Serve() {
    std::vector<Peer> peers;
    for (;;) {
      std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
      for (const Peer& p : peers) fds.push_back({p.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) break;
      if (fds[1].revents & POLLIN) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          peers.push_back({fd, ""});
          std::lock_guard lock(mu_);
          ++connections_;
        }
      }
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        Peer& p = peers[i - 2];
        char buf[4096];
        ssize_t n = ::read(p.fd, buf, sizeof buf);
        if (n > 0) {
          p.seen.append(buf, static_cast<std::size_t>(n));
          std::lock_guard lock(mu_);
          received_.append(buf, static_cast<std::size_t>(n));
        }
        bool answer_now = !answer_.empty() && p.seen.find("\r\n\r\n") != std::string::npos;
        if (answer_now) (void)!::write(p.fd, answer_.data(), answer_.size());
        if (n <= 0 || answer_now) {
          ::close(p.fd);
          p.fd = -1;
        }
      }
      std::erase_if(peers, [](const Peer& p) { return p.fd < 0; });
    }
    for (const Peer& p : peers) ::close(p.fd);
  }

  std::string answer_;
  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mu_;
  std::string received_;
  int connections_ = 0;
  std::thread thread_;
};

}  // namespace lmr::testutil
