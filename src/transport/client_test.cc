#include "transport/client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>

#include "testutil/scoped_env.h"
#include "testutil/test_server.h"

namespace lmr::transport {
namespace {

using testutil::RunningServer;
using testutil::ScopedEnv;
using testutil::TestCA;

// A fresh directory for certificate bundles, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = std::filesystem::temp_directory_path() / "lmr-transport-XXXXXX";
    path_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// What the server saw of the last request.
struct Seen {
  std::string method, path, body;
  httplib::Headers headers;
};

void Echo(httplib::Server& s, Seen& seen) {
  auto handler = [&seen](const httplib::Request& req, httplib::Response& res) {
    seen = {req.method, req.path, req.body, req.headers};
    res.status = 200;
    res.set_content("answer to " + req.method, "application/json");
  };
  s.Get("/echo", handler);
  s.Post("/echo", handler);
  s.Put("/echo", handler);
  s.Delete("/echo", handler);
  s.Patch("/echo", handler);
}

std::string HeaderOf(const Seen& seen, const std::string& name) {
  auto it = seen.headers.find(name);
  return it == seen.headers.end() ? "<absent>" : it->second;
}

TEST(HttpClient, SendsMethodHeadersAndBody) {
  Seen seen;  // outlives the server, whose handlers write it
  RunningServer server;
  Echo(server.Routes(), seen);
  server.Start();

  struct Case {
    HttpMethod method;
    std::optional<std::string> body;
    const char* method_text;
    const char* content_length;
  } cases[] = {
      {HttpMethod::kGet, std::nullopt, "GET", "<absent>"},
      {HttpMethod::kPost, R"({"a":1})", "POST", "7"},
      {HttpMethod::kPut, std::nullopt, "PUT", "0"},
      {HttpMethod::kDelete, std::nullopt, "DELETE", "0"},
      {HttpMethod::kPatch, "[1,2]", "PATCH", "5"},
  };
  for (const auto& c : cases) {
    auto req = NewRequest(c.method, server.Base() + "/echo", c.body);
    ASSERT_TRUE(req) << req.error().Message();
    req->Header.Set("x-tarnwick-session-id", "old");
    req->Header.Set("X-Tarnwick-Session-ID", "new");  // replaces, whatever the case
    req->Header.Set("User-Agent", "Lumora CLI/055001 (linux)");
    auto resp = Do(*req);
    ASSERT_TRUE(resp) << resp.error().Message();
    EXPECT_EQ(resp->Status, 200);
    EXPECT_EQ(resp->Body, std::string("answer to ") + c.method_text);
    EXPECT_EQ(seen.method, c.method_text);
    EXPECT_EQ(seen.body, c.body.value_or(""));
    EXPECT_EQ(HeaderOf(seen, "Content-Length"), c.content_length) << c.method_text;
    EXPECT_EQ(HeaderOf(seen, "X-Tarnwick-Session-ID"), "new");
    EXPECT_EQ(seen.headers.count("X-Tarnwick-Session-ID"), 1u);
    EXPECT_EQ(HeaderOf(seen, "User-Agent"), "Lumora CLI/055001 (linux)");
    EXPECT_EQ(HeaderOf(seen, "Content-Type"), "<absent>");  // not labelled as a form
    EXPECT_EQ(HeaderOf(seen, "Expect"), "<absent>");
  }
}

TEST(HttpClient, AnyStatusIsAnAnswerAndConnectionsAreReused) {
  std::set<int> client_ports;
  RunningServer server;
  server.Routes().Get("/status/(\\d+)", [&](const httplib::Request& req, httplib::Response& res) {
    client_ports.insert(req.remote_port);
    res.status = std::stoi(req.matches[1]);
    if (res.status != 204) res.set_content("{\"errorCode\":103}", "application/json");
  });
  server.Start();
  for (int status : {200, 204, 401, 445, 500}) {
    auto resp =
        Do(*NewRequest(HttpMethod::kGet, server.Base() + "/status/" + std::to_string(status)));
    ASSERT_TRUE(resp) << resp.error().Message();
    EXPECT_EQ(resp->Status, status);
    EXPECT_EQ(resp->Body, status == 204 ? "" : "{\"errorCode\":103}");
  }
  // All five went over one connection.
  EXPECT_EQ(client_ports.size(), 1u);
}

TEST(HttpClient, FollowsRedirects) {
  Seen seen;  // outlives the server, whose handlers write it
  RunningServer server;
  Echo(server.Routes(), seen);
  auto redirect = [](int status) {
    return [status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("Location", "/echo");
    };
  };
  server.Routes().Get("/moved", redirect(301));
  server.Routes().Post("/see-other", redirect(303));
  server.Routes().Post("/temporary", redirect(307));
  server.Routes().Get("/loop", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/loop");
  });
  server.Start();

  auto resp = Do(*NewRequest(HttpMethod::kGet, server.Base() + "/moved"));
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->Status, 200);
  EXPECT_EQ(seen.path, "/echo");

  // 303 turns a POST into a GET without body; 307 repeats the POST with its body.
  resp = Do(*NewRequest(HttpMethod::kPost, server.Base() + "/see-other", "body"));
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.body, "");
  auto req = NewRequest(HttpMethod::kPost, server.Base() + "/temporary", "body");
  req->Header.Set("X-Tarnwick-Client", "Lumora CLI/055001");
  resp = Do(*req);
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, "body");
  EXPECT_EQ(HeaderOf(seen, "X-Tarnwick-Client"), "Lumora CLI/055001");

  resp = Do(*NewRequest(HttpMethod::kGet, server.Base() + "/loop"));
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().Message(),
            "Get \"" + server.Base() + "/loop\": stopped after 10 redirects");
}

TEST(HttpClient, UsesTheProxyOfTheEnvironment) {
  std::string target;
  RunningServer proxy;
  proxy.Routes().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    target = req.target;
    res.set_content("via proxy", "text/plain");
  });
  proxy.Start();
  ScopedEnv http_proxy("http_proxy", proxy.Base());
  ScopedEnv no_proxy("no_proxy", std::nullopt);
  ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
  auto resp = Do(*NewRequest(HttpMethod::kGet, "http://service.test/api/v1/vaults"));
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->Body, "via proxy");
  EXPECT_EQ(target, "http://service.test/api/v1/vaults");
}

TEST(HttpClient, RefusesBadRequests) {
  for (const char* url : {"", "not a url", "ftp://example.test/x", "/api/v1/vaults"}) {
    auto req = NewRequest(HttpMethod::kGet, url);
    ASSERT_FALSE(req) << url;
    EXPECT_TRUE(req.error().Message().starts_with("parse \"" + std::string(url) + "\": "))
        << req.error().Message();
  }
  auto req = NewRequest(HttpMethod::kGet, "http://127.0.0.1:1/x");
  ASSERT_TRUE(req);
  req->Header.Set("X-Tarnwick-Session-ID", "abc\r\nX-Injected: 1");
  auto resp = Do(*req);
  ASSERT_FALSE(resp);
  EXPECT_EQ(
      resp.error().Message(),
      "Get \"http://127.0.0.1:1/x\": invalid header field value for \"X-Tarnwick-Session-ID\"");
}

TEST(HttpClient, ConnectionFailureNamesTheRequest) {
  int port;
  {
    RunningServer gone;
    gone.Start();
    port = gone.Port();
  }
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/v1/vaults";
  auto resp = Do(*NewRequest(HttpMethod::kPut, url));
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().Message().starts_with("Put \"" + url + "\": "))
      << resp.error().Message();
}

TEST(HttpClient, VerifiesTlsPeerAndHost) {
  ScratchDir dir;
  TestCA ca(dir.Path());
  TestCA other(dir.Path(), "other CA");
  TestCA wrong_host(dir.Path(), "wrong host CA", "DNS:service.test");
  RunningServer server(ca);
  server.Routes().Get("/check", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  server.Start();
  RunningServer misnamed(wrong_host);
  misnamed.Routes().Get("/check", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  misnamed.Start();

  {
    ScopedEnv env("SSL_CERT_FILE", ca.BundlePath());
    auto resp = Do(*NewRequest(HttpMethod::kGet, server.Base() + "/check"));
    ASSERT_TRUE(resp) << resp.error().Message();
    EXPECT_EQ(resp->Body, "{}");
  }
  // Neither the system's anchors nor another authority vouch for the test certificate.
  for (std::optional<std::string> bundle :
       {std::optional<std::string>(), std::optional(other.BundlePath())}) {
    ScopedEnv env("SSL_CERT_FILE", bundle);
    auto resp = Do(*NewRequest(HttpMethod::kGet, server.Base() + "/check"));
    EXPECT_FALSE(resp);
  }
  // A trusted certificate issued for another host name is refused too.
  ScopedEnv env("SSL_CERT_FILE", wrong_host.BundlePath());
  auto resp = Do(*NewRequest(HttpMethod::kGet, misnamed.Base() + "/check"));
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().Message().starts_with("Get \"" + misnamed.Base() + "/check\": "));
}

}  // namespace
}  // namespace lmr::transport
