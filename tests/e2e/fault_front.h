// A front of the test's own that breaks connections as a real network and a draining service
// do, and passes every other request on to the service (plain HTTP/1.1 on loopback) with its
// answer back. It speaks HTTP/1.1 with kept-alive connections over plain TCP, or HTTP/2 over
// TLS (libnghttp2, ALPN h2). On cue it resets a connection right after passing a request on
// (the service applied it; not a byte of the answer comes back), or ends one gracefully with a
// GOAWAY (NO_ERROR) whose last stream id is below requests in flight, which it never passes on.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testutil/test_server.h"

namespace lmr::e2e {

class FaultFront {
 public:
  enum class Protocol { kHttp1, kHttp2 };

  // Passes requests on to the service at 127.0.0.1:`service_port`. Over HTTP/2 it presents the
  // server certificate of `ca`.
  FaultFront(Protocol protocol, const std::string& service_port,
             const testutil::LocalAuthority* ca = nullptr);
  ~FaultFront();
  FaultFront(const FaultFront&) = delete;
  FaultFront& operator=(const FaultFront&) = delete;

  // "http://127.0.0.1:PORT", or "https://..." over HTTP/2.
  std::string Base() const;

  // Requests are named by a prefix of their method, a blank and their target, such as
  // "PATCH /api/v2/vault/" or "GET /api/v1/vault/".

  // The next request so named is passed on, and then its connection is reset before a byte of
  // the answer goes back.
  void ResetAfter(const std::string& request);
  // Over HTTP/2, the next request so named is refused unprocessed: RST_STREAM with
  // REFUSED_STREAM, and nothing passed on.
  void Refuse(const std::string& request);
  // A graceful end of the connection: once `in_flight` requests so named are open on one
  // connection, a GOAWAY (NO_ERROR) names as the last stream processed that of the
  // `processed`-th of them (with 0, the stream before the first). Those up to it are answered
  // (before the GOAWAY with `answers_first`, else after it), the others never passed on, and
  // the connection is closed once the answers are out. Once, on the first connection where it
  // happens; the next connections are served as usual. Should the requests not all come within
  // a few seconds, the ones held go on.
  struct GoAway {
    std::string request;
    int in_flight = 1;
    int processed = 0;
    bool answers_first = false;
  };
  void GoAwayAt(const GoAway& goaway);

  // One request that reached the front.
  struct Seen {
    int connection = 0;     // 1 for the first connection the front accepted, and so on
    int on_connection = 0;  // 1 for the first request of its connection
    std::string request;    // "PATCH /api/v2/vault/..."
    bool passed_on = false;
  };
  std::vector<Seen> Requests() const;
  // The GOAWAY frames sent and the connections reset so far.
  int GoAways() const;
  int Resets() const;

  struct Connection;  // internal to the front

 private:
  friend struct Connection;
  struct Rules {
    std::string reset, refuse;
    GoAway goaway;
    int goaways = 0, resets = 0;
  };
  // Whether `request` is the next one `rule` names; the rule is spent if so.
  static bool Take(std::string& rule, const std::string& request);

  void Accept();
  void Serve(int fd, int number);
  void ServeHttp1(int fd, int number);
  void ServeHttp2(int fd, int number);

  Protocol protocol_;
  std::string service_port_;
  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  void* tls_ = nullptr;  // SSL_CTX over HTTP/2

  mutable std::mutex mu_;
  Rules rules_;
  std::vector<Seen> seen_;
  std::vector<int> open_fds_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace lmr::e2e
