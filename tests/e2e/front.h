// A front of the test's own on the path between lmr and the service: an HTTP(S) server that
// answers the paths a test spoils as it is told and passes every other request on to the
// service (when it has one), as a proxy, a load balancer or an attacker in the middle would.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "service.h"
#include "testutil/test_server.h"

namespace lmr::e2e {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

class Front {
 public:
  explicit Front(const std::string& service_port) : service_port_(service_port) {}
  explicit Front(const testutil::LocalAuthority& ca) : server_(ca) {}

  void Start() {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
    server_.Routes()
        .Get(".*", handle)
        .Post(".*", handle)
        .Put(".*", handle)
        .Delete(".*", handle)
        .Patch(".*", handle);
    // Each answer goes out at once: under Nagle's algorithm a small one waited some 40 ms for
    // the acknowledgement of the one before.
    server_.Routes().set_tcp_nodelay(true);
    server_.Start();
  }
  std::string Base() const { return server_.Base(); }
  std::string HostPort() const { return server_.HostPort(); }

  // Answers requests for `path` with `handler` from now on; an empty handler passes them on.
  // A path ending in "*" stands for every path that begins with the text before it.
  void Spoil(const std::string& path, Handler handler) {
    std::lock_guard lock(mu_);
    if (handler) {
      spoiled_[path] = std::move(handler);
    } else {
      spoiled_.erase(path);
    }
  }

  // Passes the request on to the service and its answer back; 404 without a service.
  void PassOn(const httplib::Request& req, httplib::Response& res) const {
    if (service_port_.empty()) {
      res.status = 404;
      return;
    }
    httplib::Client service("127.0.0.1", std::stoi(service_port_));
    httplib::Request out;
    out.method = req.method;
    out.path = req.target;
    out.body = req.body;
    for (const auto& [name, value] : req.headers) {
      if (name.starts_with("X-Tarnwick") || name == "User-Agent" || name == "Content-Type" ||
          name == "Accept") {
        out.headers.emplace(name, value);
      }
    }
    auto answer = service.send(out);
    if (!answer) {
      res.status = 502;
      return;
    }
    res.status = answer->status;
    res.set_content(answer->body, answer->get_header_value("Content-Type"));
  }

 private:
  void Handle(const httplib::Request& req, httplib::Response& res) {
    Handler spoil;
    {
      std::lock_guard lock(mu_);
      for (const auto& [path, handler] : spoiled_) {
        std::string_view prefix(path);
        if (prefix.ends_with('*')) prefix.remove_suffix(1);
        if (path == req.path || (path.ends_with('*') && req.path.starts_with(prefix))) {
          spoil = handler;
        }
      }
    }
    if (spoil) return spoil(req, res);
    PassOn(req, res);
  }

  std::string service_port_;
  std::mutex mu_;
  std::map<std::string, Handler> spoiled_;
  testutil::RunningServer server_;  // last: it stops before what its handlers use goes
};

// A first sign-in whose address is the front's, so that every later request of the session
// passes through it; answers the session token (empty on failure, reported through gtest).
inline std::string SignInThrough(const Service& service, const Front& front,
                                 const std::string& shorthand) {
  RunResult r = service.Lmr({"signin", front.Base(), service.Email(), service.SecretKey(),
                             "--output=raw", "--shorthand=" + shorthand},
                            {}, service.Password() + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  if (r.status != 0 || r.out.size() != 44) return "";
  return r.out.substr(0, 43);
}

}  // namespace lmr::e2e
