// For tests: a cpp-httplib server on 127.0.0.1 (a free port, plain HTTP or HTTPS) running on
// its own thread for the life of the object, and the stand-in's certificate authority made
// afresh for it, issuing a certificate for 127.0.0.1 and localhost.
#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace lmr::testutil {

// The stand-in's certificate authority (devserver/authority.cc) made in `dir` under `name`,
// with one server certificate; BundlePath() is the authority's certificate, for SSL_CERT_FILE.
class LocalAuthority {
 public:
  // `san` names the hosts the server certificate is good for (none: no subjectAltName), `cn`
  // is its subject's common name.
  explicit LocalAuthority(const std::string& dir, const std::string& name = "lmr test CA",
                          const std::string& san = "IP:127.0.0.1,DNS:localhost",
                          const std::string& cn = "lmr test server");

  const std::string& BundlePath() const { return bundle_; }
  // The server's certificate and private key, PEM files.
  const std::string& CertPath() const { return cert_; }
  const std::string& KeyPath() const { return key_; }

 private:
  std::string bundle_, cert_, key_;
};

// Runs `server` on 127.0.0.1 at a free port until destroyed. Routes are added before Start.
class RunningServer {
 public:
  // Plain HTTP.
  RunningServer() : server_(std::make_unique<httplib::Server>()) {}
  // HTTPS with the authority's server certificate.
  explicit RunningServer(const LocalAuthority& ca)
      : server_(std::make_unique<httplib::SSLServer>(ca.CertPath().c_str(), ca.KeyPath().c_str())),
        tls_(true) {
    if (!server_->is_valid()) throw std::runtime_error("load " + ca.CertPath());
  }
  // A client still holding a keep-alive connection makes the server wait it out: close it first.
  ~RunningServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  httplib::Server& Routes() { return *server_; }
  // The HTTPS server's TLS settings, to change before Start; none for plain HTTP.
  SSL_CTX* TlsContext() {
    return tls_ ? static_cast<httplib::SSLServer&>(*server_).ssl_context() : nullptr;
  }

  void Start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  int Port() const { return port_; }
  // "127.0.0.1:<port>".
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  // "http(s)://127.0.0.1:<port>".
  std::string Base() const { return std::string(tls_ ? "https" : "http") + "://" + HostPort(); }

 private:
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace lmr::testutil
