// The stand-in's HTTPS front: nghttpx terminates TLS, speaks HTTP/2 (ALPN "h2", with
// "http/1.1" for clients without it) and passes each request on to the service's plain
// HTTP/1.1 listener on loopback, as a hosted service's own front would.
#pragma once

#include <sys/types.h>

#include <string>

#include "util/error.h"

namespace lmr::devserver {

struct FrontOptions {
  int port = 0;          // 0: a free one
  int backend_port = 0;  // the service's plain listener on 127.0.0.1
  std::string cert, key;
  // Connections the front may open to the service for one client connection: the requests in
  // flight on it at once, each of which may be held for the simulated round trip.
  int backend_connections = 32;
};

class Front {
 public:
  // Starts nghttpx and waits until it accepts connections.
  static Result<Front> Start(const FrontOptions& options);
  Front(Front&& other) noexcept;
  Front& operator=(Front&&) = delete;
  ~Front();

  int Port() const { return port_; }
  // Ends nghttpx and waits for it; done by the destructor too.
  void Stop();

 private:
  Front(pid_t pid, int port) : pid_(pid), port_(port) {}
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace lmr::devserver
