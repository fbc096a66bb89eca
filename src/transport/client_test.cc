/*
 * Exercises `HttpClient` from outside, against servers on this machine: httplib servers for
 * ordinary exchanges, raw listeners for canned or absent answers, and two servers of its own, one
 * that loses an answer and one that is slow. A test builds a `Request` with `NewRequest`, sends it
 * through the `Do` helper, or through a client it keeps when settings or connection reuse matter,
 * and then compares the result with what the server recorded. Handlers run on the server's threads
 * and write to the test's objects by reference, so those objects must outlive the server.
 * Environment variables are put in place before the client is constructed. Many error texts are
 * compared word for word, so a change of wording in the client shows up here.
 */
#include "transport/client.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "testutil/raw_listener.h"
#include "testutil/scoped_env.h"
#include "testutil/test_server.h"
#include "util/zstd.h"

namespace lmr::transport {
namespace {

using testutil::LocalAuthority;
using testutil::RawListener;
using testutil::RunningServer;
using testutil::ScopedEnv;

// A fresh directory for certificate bundles, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = std::filesystem::temp_directory_path() / "lmr-transport-XXXXXX";
    // `mkdtemp` writes the chosen name over the six X's in the buffer itself, so `tmpl` holds the
    // real directory name once the call has succeeded. On failure the path stays empty.
    path_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~ScratchDir() {
    // The overload that takes an error code reports a failed removal there instead of throwing,
    // which a destructor must not do.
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

// The one handler serves five methods and names the method in its answer, so a test can tell from
// the body alone what reached the server. `seen` is overwritten by each request: after a redirect
// it describes the last hop that arrived here.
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

// One request over a client of its own, whose connection closes with it.
Result<Response> Do(const Request& request) {
  // Constructed inside the call, so the default settings are read from the environment as the
  // caller's `ScopedEnv` objects have left it at that moment.
  HttpClient client;
  return client.Do(request);
}

// The placeholder keeps a header that was not sent apart from one sent with an empty value.
// httplib's header map ignores ASCII case and may hold a name several times; this returns just one
// of the values.
std::string HeaderOf(const Seen& seen, const std::string& name) {
  auto it = seen.headers.find(name);
  return it == seen.headers.end() ? "<absent>" : it->second;
}

TEST(HttpClient, SendsMethodHeadersAndBody) {
  Seen seen;  // outlives the server, whose handlers write it
  RunningServer server;
  Echo(server.Routes(), seen);
  server.Start();

  // The lengths are those of the bodies: `{"a":1}` is 7 bytes and `[1,2]` is 5. A PUT or DELETE
  // without a body still announces a length of 0, while a GET announces none.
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
    // `HeaderOf` would hide a second copy of the header, so the count is what proves that the
    // later `Set` replaced the value instead of adding one.
    EXPECT_EQ(seen.headers.count("X-Tarnwick-Session-ID"), 1u);
    EXPECT_EQ(HeaderOf(seen, "User-Agent"), "Lumora CLI/055001 (linux)");
    EXPECT_EQ(HeaderOf(seen, "Content-Type"), "<absent>");  // not labelled as a form
    EXPECT_EQ(HeaderOf(seen, "Expect"), "<absent>");
  }
}

TEST(HttpClient, AnyStatusIsAnAnswerAndConnectionsAreReused) {
  // Holds the client's side of the connections. A second connection, open beside the first, would
  // come from another local port, so a set with one element means that the requests shared a
  // connection.
  std::set<int> client_ports;
  RunningServer server;
  server.Routes().Get("/status/(\\d+)", [&](const httplib::Request& req, httplib::Response& res) {
    client_ports.insert(req.remote_port);
    res.status = std::stoi(req.matches[1]);
    // A 204 answer has no body by definition of the status, so the handler sets none and the test
    // expects an empty one.
    if (res.status != 204) res.set_content("{\"errorCode\":103}", "application/json");
  });
  server.Start();
  HttpClient client;
  for (int status : {200, 204, 401, 445, 500}) {
    auto resp = client.Do(
        *NewRequest(HttpMethod::kGet, server.Base() + "/status/" + std::to_string(status)));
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
      // The location is a path without scheme or host, so the client has to resolve it against the
      // address of the request it answers.
      res.set_header("Location", "/echo");
    };
  };
  server.Routes().Get("/moved", redirect(301));
  server.Routes().Post("/see-other", redirect(303));
  server.Routes().Post("/temporary", redirect(307));
  // This answer leads back to itself, so nothing but the client's own limit of `kMaxRedirects`
  // ends the chain.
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

TEST(HttpClient, UsesTheProxyOfTheEnvironmentForHttpsOnly) {
  // The proxy refuses the tunnel, so the request is bound to fail. What counts is the CONNECT line
  // it received: it shows that the client turned to the proxy with the host's name, and
  // `service.test` need not exist.
  RawListener proxy("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
  ScopedEnv https_proxy("https_proxy", "http://" + proxy.Address());
  // Set as bait for the second half of the test: plain http must ignore it.
  ScopedEnv http_proxy("http_proxy", "http://" + proxy.Address());
  // Both spellings are unset, because an exception list inherited from the caller's environment
  // could make the client go round the proxy.
  ScopedEnv no_proxy("no_proxy", std::nullopt);
  ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
  auto resp = Do(*NewRequest(HttpMethod::kGet, "https://service.test/api/v1/vaults"));
  EXPECT_FALSE(resp);
  EXPECT_TRUE(proxy.Received().starts_with("CONNECT service.test:443 HTTP/1.1\r\n"))
      << proxy.Received();

  // Plain http stays on this machine: the local service answers, the proxy hears nothing more.
  RunningServer local;
  local.Routes().Get("/x", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("direct", "text/plain");
  });
  local.Start();
  // The count is taken after the https request and compared after the plain one, so the test does
  // not depend on how many connections the first request needed.
  int before = proxy.Connections();
  resp = Do(*NewRequest(HttpMethod::kGet, local.Base() + "/x"));
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->Body, "direct");
  EXPECT_EQ(proxy.Connections(), before);
}

TEST(HttpClient, PlainHttpOnlyToThisMachine) {
  for (const char* host :
       {"localhost", "LocalHost", "team.localhost", "127.0.0.1", "127.255.0.9", "[::1]"}) {
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
  }
  for (const char* host : {"localhost.example.com", "128.0.0.1", "[::2]", "0.0.0.0", "10.0.0.1",
                           "[::ffff:8.8.8.8]", "127.0.0.1.example.com", ".localhost", ""}) {
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
  }
  auto req = NewRequest(HttpMethod::kGet, "http://lumora.example.net/api/v2/auth");
  ASSERT_FALSE(req);
  EXPECT_EQ(req.error().Message(),
            "\"http://lumora.example.net/api/v2/auth\": plain http is allowed only to localhost "
            "and loopback addresses (127.0.0.0/8, [::1]); use https://");
  // `NewRequest` only examines the URL, so neither of these two lines needs a server. The second
  // also shows that a port after the bracketed address does not disturb the host check.
  EXPECT_TRUE(NewRequest(HttpMethod::kGet, "https://lumora.example.net/api/v2/auth"));
  EXPECT_TRUE(NewRequest(HttpMethod::kGet, "http://[::1]:8080/x"));
}

// The headers a request to the service carries; none may reach another origin.
void SetCredentials(Request& req) {
  req.Header.Set("X-Tarnwick-Session-ID", "s1");
  req.Header.Set("X-Tarnwick-Client", "Lumora CLI/055001");
  req.Header.Set("X-Tarnwick-MAC", "v1|1|abc");
  // This header and `Accept` are the exceptions: they may go along to another https origin, and
  // the redirect test expects to find them there.
  req.Header.Set("User-Agent", "Lumora CLI/055001 (linux)");
  req.Header.Set("Accept", "application/octet-stream");
}

TEST(HttpClient, RedirectsKeepCredentialsWithTheirOrigin) {
  ScratchDir dir;
  LocalAuthority ca(dir.Path());
  ScopedEnv env("SSL_CERT_FILE", ca.BundlePath());
  Seen seen;  // outlives the servers, whose handlers write it
  RunningServer elsewhere_tls(ca);
  Echo(elsewhere_tls.Routes(), seen);
  elsewhere_tls.Start();
  // A raw listener keeps whatever bytes reach it, so an empty record at the end proves more than
  // an uncalled handler would: not even a malformed request came.
  RawListener elsewhere_plain("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  const std::string to_tls = elsewhere_tls.Base() + "/echo";
  const std::string to_plain = "http://" + elsewhere_plain.Address() + "/echo";

  RunningServer service_tls(ca);
  RunningServer service_plain;
  for (RunningServer* s : {&service_tls, &service_plain}) {
    auto to = [](std::string where) {
      // The inner lambda holds its own copy of the address, because the handler runs long after
      // `to` has returned and its parameter is gone.
      return [where](const httplib::Request&, httplib::Response& res) {
        // A 307 keeps method and body, so following it with the PUT would mean sending the body to
        // the other server. With a 303 the body would be dropped and the case would not test that.
        res.status = 307;
        res.set_header("Location", where);
      };
    };
    s->Routes().Get("/to-tls", to(to_tls));
    s->Routes().Put("/to-tls", to(to_tls));
    s->Routes().Get("/to-plain", to(to_plain));
    s->Start();
  }

  struct Case {
    std::string name;
    RunningServer& from;
    HttpMethod method;
    const char* path;
    RedirectScope scope;
    // The reason alone; the check below puts the method and the request's URL in front of it.
    std::string error;  // empty: followed
  } cases[] = {
      {"an API request stays home", service_tls, HttpMethod::kGet, "/to-tls",
       RedirectScope::kSameOrigin, "refused to follow a redirect to another server: " + to_tls},
      {"an API request with a body stays home", service_tls, HttpMethod::kPut, "/to-tls",
       RedirectScope::kSameOrigin, "refused to follow a redirect to another server: " + to_tls},
      {"a download may go to another https server", service_tls, HttpMethod::kGet, "/to-tls",
       RedirectScope::kHttpsElsewhereWithoutCredentials, ""},
      {"a download from plain http may go to https", service_plain, HttpMethod::kGet, "/to-tls",
       RedirectScope::kHttpsElsewhereWithoutCredentials, ""},
      {"but never with a body", service_tls, HttpMethod::kPut, "/to-tls",
       RedirectScope::kHttpsElsewhereWithoutCredentials,
       "refused to send a request body to another server: " + to_tls},
      {"never from https to http", service_tls, HttpMethod::kGet, "/to-plain",
       RedirectScope::kHttpsElsewhereWithoutCredentials,
       "refused to follow a redirect from https to http: " + to_plain},
      {"never to another server in the clear", service_plain, HttpMethod::kGet, "/to-plain",
       RedirectScope::kHttpsElsewhereWithoutCredentials,
       "refused to follow a redirect to another server without https: " + to_plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for every case, so that an empty method afterwards means that nothing arrived in
    // this one and is not left over from the case before.
    seen = {};
    auto req = NewRequest(
        c.method, c.from.Base() + c.path,
        c.method == HttpMethod::kGet ? std::nullopt : std::optional<std::string>("sealed"));
    ASSERT_TRUE(req);
    SetCredentials(*req);
    req->Redirects = c.scope;
    auto resp = Do(*req);
    if (c.error.empty()) {
      ASSERT_TRUE(resp) << resp.error().Message();
      EXPECT_EQ(resp->Status, 200);
      EXPECT_EQ(seen.method, "GET");
      for (const char* name : {"X-Tarnwick-Session-ID", "X-Tarnwick-Client", "X-Tarnwick-MAC"}) {
        EXPECT_EQ(HeaderOf(seen, name), "<absent>") << name;
      }
      EXPECT_EQ(HeaderOf(seen, "User-Agent"), "Lumora CLI/055001 (linux)");
      EXPECT_EQ(HeaderOf(seen, "Accept"), "application/octet-stream");
    } else {
      ASSERT_FALSE(resp);
      // The message names two addresses: first the URL the caller asked for, then, at the end of
      // the reason, the redirect target that was refused.
      EXPECT_EQ(resp.error().Message(), std::string(c.method == HttpMethod::kGet ? "Get" : "Put") +
                                            " \"" + req->URL + "\": " + c.error);
      EXPECT_EQ(seen.method, "");
    }
  }
  // Checked after the whole table: the refusals to go to plain http must come before anything is
  // sent, not after a request has already leaked there.
  EXPECT_EQ(elsewhere_plain.Received(), "");
}

TEST(HttpClient, AnswersAreBoundedAfterDecoding) {
  RunningServer server;
  server.Routes().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    // One byte over the first bound: 1,048,577 against 1,048,576. The second request sets the
    // bound to exactly the body's size and must succeed, so the bound itself is still allowed.
    res.set_content(std::string((1 << 20) + 1, 'x'), "application/json");
  });
  server.Start();
  auto req = NewRequest(HttpMethod::kGet, server.Base() + "/big");
  req->MaxAnswerBytes = 1 << 20;
  auto resp = Do(*req);
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().Message(),
            "Get \"" + server.Base() + "/big\": the answer is larger than 1 MiB");
  req->MaxAnswerBytes = (1 << 20) + 1;
  resp = Do(*req);
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->Body.size(), (1u << 20) + 1);
}

TEST(HttpClient, AnAnswerAnnouncingMoreThanItsBoundIsRefusedOnItsHeaders) {
  // Atomic because a server thread adds to it while the test's thread reads it.
  std::atomic<std::uint64_t> sent{0};
  RunningServer server;
  server.Routes().Get("/announced", [&sent](const httplib::Request&, httplib::Response& res) {
    // The total length goes out as the announced size, 1 GiB, before the provider writes any of
    // it. That gives the client the chance to refuse on the headers alone.
    res.set_content_provider(std::uint64_t{1} << 30, "application/octet-stream",
                             [&sent](std::size_t, std::size_t length, httplib::DataSink& sink) {
                               static const std::string piece(1 << 16, 'x');
                               std::size_t n = std::min(piece.size(), length);
                               // A failed write means that the client has gone. Returning false
                               // ends the provider, which would otherwise go on towards its 1 GiB.
                               if (!sink.write(piece.data(), n)) return false;
                               sent += n;
                               return true;
                             });
  });
  server.Routes().Get("/refused", [](const httplib::Request&, httplib::Response& res) {
    res.status = 403;
    res.set_content(R"({"errorCode":101,"errorMessage":"a refusal longer than the bound"})",
                    "application/json");
  });
  server.Start();
  auto req = NewRequest(HttpMethod::kGet, server.Base() + "/announced");
  req->MaxAnswerBytes = 20;
  auto resp = Do(*req);
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().Message(),
            "Get \"" + server.Base() + "/announced\": the answer is larger than 20 bytes");
  // The limit is well above zero because the server can fill the socket buffers on both sides
  // before it notices that the connection is closed. 64 MiB still lies far below the 1 GiB
  // announced.
  EXPECT_LT(sent.load(), std::uint64_t{64} << 20) << "the body was read on";

  // An error record is not the content the bound is for: it is read and mapped as always.
  req = NewRequest(HttpMethod::kGet, server.Base() + "/refused");
  // The record sent with the 403 is longer than these 20 bytes, yet it must come through: a status
  // other than 2xx is measured against `MaxErrorAnswerBytes`, left here at its default.
  req->MaxAnswerBytes = 20;
  resp = Do(*req);
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->Status, 403);
}

std::string GzipOf(std::string_view text) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  // The bound is the worst case for this input size, so compression cannot run out of room. The
  // string is then cut to the length actually written.
  std::string out(libdeflate_gzip_compress_bound(c, text.size()), '\0');
  out.resize(libdeflate_gzip_compress(c, text.data(), text.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// One checksummed zstd frame; `with_size` says whether its header announces the decoded size.
std::string ZstdOf(std::string_view text, bool with_size = true) {
  ZstdCompressor c(ZSTD_createCCtx());
  // Without the announced size a decoder learns how much there is only by decoding, so the two
  // settings lead the client's size check along different ways.
  ZSTD_CCtx_setParameter(c.get(), ZSTD_c_contentSizeFlag, with_size ? 1 : 0);
  ZSTD_CCtx_setParameter(c.get(), ZSTD_c_checksumFlag, 1);
  std::string out(ZSTD_compressBound(text.size()), '\0');
  out.resize(ZSTD_compress2(c.get(), out.data(), out.size(), text.data(), text.size()));
  return out;
}

TEST(HttpClient, DecodesZstdAndGzipAnswersAndRefusesWhatItCannotRead) {
  const std::string text = R"({"kid":"k","data":"AAAA"})";
  std::string twice = GzipOf(GzipOf(text));
  std::string damaged = GzipOf(text);
  damaged[damaged.size() / 2] ^= 0x55;
  std::string short_trailer = GzipOf(text);
  // gzip ends with the decoded length in four bytes, lowest first. The text is 25 bytes long, so
  // this byte goes from 25 to 3 and the data decodes to more than was announced. The client
  // answers with the error for an answer that is too large, not with the one for damaged data.
  short_trailer[short_trailer.size() - 4] = 3;  // announces 3 bytes
  // The shift binds before the `|`, which gives 1,048,577 bytes, one more than the bound set
  // below. A run of one letter compresses to very little, so only a check on the decoded size can
  // catch it.
  const std::string big(std::size_t{1} << 20 | 1, 'a');
  std::string zstd_damaged = ZstdOf(text);
  // The checksum fills the last four bytes of the frame, so the sixth from the end still belongs
  // to the content.
  zstd_damaged[zstd_damaged.size() - 6] ^= 0x55;  // in the content: the checksum fails
  std::string zstd_cut = ZstdOf(text, false);
  // Takes away half of the four-byte checksum. The content is complete, but the frame is not, and
  // the client must refuse it all the same.
  zstd_cut.resize(zstd_cut.size() - 2);
  // An empty `want_error` marks a case that must succeed. Codings are listed in the order they
  // were applied and so come off from the last to the first: for "zstd, gzip" the body is gzip
  // around zstd. In the case with two frames, the first holds the 7 characters `{"kid":` and the
  // second the rest from position 7.
  struct Case {
    const char* name;
    std::string encoding, body;
    std::string want_body, want_error;  // one of the two
  } cases[] = {
      {"gzip", "gzip", GzipOf(text), text, ""},
      {"applied twice, in one line", "gzip, GZIP", twice, text, ""},
      {"identity", "identity", text, text, ""},
      {"zstd, size announced", "zstd", ZstdOf(text), text, ""},
      {"zstd, size not announced", "zstd", ZstdOf(text, false), text, ""},
      {"zstd in two frames", "zstd", ZstdOf("{\"kid\":") + ZstdOf(text.substr(7)), text, ""},
      {"zstd, then gzip", "zstd, gzip", GzipOf(ZstdOf(text)), text, ""},
      {"another encoding", "br", text, "",
       "the answer's content encoding is not zstd or gzip: br"},
      {"zstd damaged", "zstd", zstd_damaged, "", "the answer's zstd data is damaged"},
      {"zstd cut short", "zstd", zstd_cut, "", "the answer's zstd data is damaged"},
      {"not zstd at all", "zstd", "AAAA", "", "the answer's zstd data is damaged"},
      {"zstd announcing more than allowed", "zstd", ZstdOf(big), "",
       "the answer is larger than 1 MiB"},
      {"zstd decoding to more than allowed", "zstd", ZstdOf(big, false), "",
       "the answer is larger than 1 MiB"},
      {"damaged", "gzip", damaged, "", "the answer's gzip data is damaged"},
      {"not gzip at all", "gzip", "AAAA", "", "the answer's gzip data is damaged"},
      {"more than the trailer announces", "gzip", short_trailer, "",
       "the answer is larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunningServer server;
    // Capturing the case by reference works because the table outlives the server, which is made
    // anew and destroyed within each turn of the loop.
    server.Routes().Get("/a", [&c](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", c.encoding);
      res.set_content(c.body, "application/octet-stream");
    });
    server.Start();
    auto req = NewRequest(HttpMethod::kGet, server.Base() + "/a");
    req->MaxAnswerBytes = 1 << 20;
    auto resp = Do(*req);
    if (c.want_error.empty()) {
      ASSERT_TRUE(resp) << resp.error().Message();
      EXPECT_EQ(resp->Body, c.want_body);
    } else {
      ASSERT_FALSE(resp);
      EXPECT_EQ(resp.error().Message(), "Get \"" + server.Base() + "/a\": " + c.want_error);
    }
  }
}

TEST(HttpClient, AStalledServerEndsTheTransfer) {
  RawListener silent;  // accepts and never answers
  ClientSettings settings;
  settings.StallLimit = std::chrono::seconds(1);
  HttpClient client(settings);
  std::string url = "http://" + silent.Address() + "/api/v1/account";
  auto started = std::chrono::steady_clock::now();
  auto resp = client.Do(*NewRequest(HttpMethod::kGet, url));
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().Message(), "Get \"" + url + "\": the server sent nothing for 1 second");
  // The 100 ms below the limit allow for coarse timers. The check shows that the client really
  // waited and did not fail at once for another reason.
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_TRUE(silent.Received().starts_with("GET /api/v1/account HTTP/1.1\r\n"));
}

// A service over kept-alive HTTP/1.1 connections that answers every request "{}" but the second
// one of its first connection: that one it reads whole, as a service that handles it would,
// and then it resets the connection before a byte of the answer.
class LosesTheSecondAnswer {
 public:
  // The port is filled in through the reference argument. The thread starts last, since `Serve`
  // uses the listening socket from its first step.
  LosesTheSecondAnswer() {
    listen_fd_ = testutil::ListenOnLoopback(16, port_, "kept-alive service");
    thread_ = std::thread([this] { Serve(); });
  }
  ~LosesTheSecondAnswer() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    // Shutting the listening socket down wakes a waiting accept with an error, and that ends
    // `Serve`. A thread still reading from an open connection is not woken by it, so the client
    // must be destroyed first; the test declares it after the service for that. The socket is
    // closed only after the join, so its number cannot be reused while the thread still needs it.
    thread_.join();
    ::close(listen_fd_);
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The request lines received, in order.
  std::vector<std::string> Requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  // One connection after the other, as the client uses them.
  void Serve() {
    for (int connection = 1;; ++connection) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      // Lives as long as the connection, not the request: bytes read beyond one request stay here
      // as the start of the next.
      std::string in;
      for (int nth = 1;; ++nth) {
        std::size_t end;
        char buf[4096];
        // Starts at 1 because the loop below may find a whole header already in the buffer and
        // never call `read`. The test for a closed connection after it would otherwise see a value
        // that no read has set.
        ssize_t n = 1;
        while ((end = in.find("\r\n\r\n")) == std::string::npos &&
               (n = ::read(fd, buf, sizeof buf)) > 0) {
          in.append(buf, static_cast<std::size_t>(n));
        }
        if (n <= 0) break;
        std::size_t length = 0;
        // A match counts only before the blank line, so the same words inside a body are ignored.
        // The 16 skipped characters are the name, the colon and the space. Without the header the
        // length stays 0.
        if (auto at = in.find("Content-Length: "); at != std::string::npos && at < end) {
          length = std::stoul(in.substr(at + 16));
        }
        while (in.size() < end + 4 + length && (n = ::read(fd, buf, sizeof buf)) > 0) {
          in.append(buf, static_cast<std::size_t>(n));
        }
        {
          std::lock_guard lock(mu_);
          // Keeps the method and path only, for example "GET /first", the form in which the test
          // compares them.
          requests_.push_back(in.substr(0, in.find(" HTTP/1.1\r\n")));
        }
        in.erase(0, end + 4 + length);
        if (connection == 1 && nth == 2) {
          // With lingering on and a time of zero, closing the socket sends a reset instead of an
          // orderly end. The client then sees "Connection reset by peer", the text the test
          // expects.
          linger hard{1, 0};
          ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
          break;
        }
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
        // `MSG_NOSIGNAL` turns a write to a connection the client has closed into an error return.
        // Without it, SIGPIPE could end the whole test program.
        if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) <= 0) break;
      }
      ::close(fd);
    }
  }

  int listen_fd_ = -1;
  int port_ = 0;
  std::mutex mu_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

TEST(HttpClient, AWriteWhoseAnswerIsLostIsNeverSentAgain) {
  // The request rides the connection kept alive from the first, whose death before a byte of
  // the answer would make libcurl send it again on a new one.
  struct Case {
    HttpMethod method;
    std::string name, op;
  } cases[] = {{HttpMethod::kGet, "GET", "Get"},
               {HttpMethod::kPost, "POST", "Post"},
               {HttpMethod::kPut, "PUT", "Put"},
               {HttpMethod::kPatch, "PATCH", "Patch"},
               {HttpMethod::kDelete, "DELETE", "Delete"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LosesTheSecondAnswer service;
    HttpClient client;
    // Opens the connection that the next request reuses, which makes that one the second on the
    // first connection, the one whose answer is lost. A repeated GET arrives as the first request
    // of a second connection and is answered, hence its three entries in the record.
    ASSERT_TRUE(client.Do(*NewRequest(HttpMethod::kGet, service.Base() + "/first")));
    const std::string url = service.Base() + "/lost";
    std::optional<std::string> body;
    if (c.method == HttpMethod::kPost) body = "{}";
    auto resp = client.Do(*NewRequest(c.method, url, body));
    if (c.method == HttpMethod::kGet) {
      // A read goes again, once, and gets its answer.
      ASSERT_TRUE(resp) << resp.error().Message();
      EXPECT_EQ(resp->Body, "{}");
      EXPECT_EQ(service.Requests(),
                (std::vector<std::string>{"GET /first", "GET /lost", "GET /lost"}));
    } else {
      ASSERT_FALSE(resp);
      EXPECT_EQ(resp.error().Message(),
                c.op + " \"" + url + "\": Recv failure: Connection reset by peer");
      EXPECT_EQ(service.Requests(), (std::vector<std::string>{"GET /first", c.name + " /lost"}));
    }
  }
}

TEST(HttpClient, SettingsFromTheEnvironmentOnlyLower) {
  // LMR_MAX_CONCURRENT_REQUESTS lowers the HTTP/1.1 requests and the HTTP/2 streams alike.
  struct Case {
    std::optional<std::string> concurrent, stall;
    // Rows that leave out the last number expect the default of 32 streams. A value of 20 shows
    // the two limits parting: it is above 6, so the HTTP/1.1 limit stays, but below 32, so the
    // streams drop to 20. Zero, a negative number and text with anything after the digits, even a
    // space, leave the defaults.
    int want_concurrent, want_stall, want_streams = 32;
  } cases[] = {
      {std::nullopt, std::nullopt, 6, 60},
      {"1", "2", 1, 2, 1},
      {"6", "60", 6, 60, 6},
      {"20", "60", 6, 60, 20},
      {"100", "3600", 6, 60},
      {"0", "0", 6, 60},
      {"-1", "x", 6, 60},
      {"3 ", "5s", 6, 60},
  };
  for (const Case& c : cases) {
    ScopedEnv concurrent("LMR_MAX_CONCURRENT_REQUESTS", c.concurrent);
    ScopedEnv stall("LMR_STALL_TIMEOUT_SECONDS", c.stall);
    ClientSettings s = ClientSettings::FromEnvironment();
    EXPECT_EQ(s.MaxInFlight, c.want_concurrent) << c.concurrent.value_or("unset");
    EXPECT_EQ(s.MaxStreams, c.want_streams) << c.concurrent.value_or("unset");
    EXPECT_EQ(s.StallLimit.count(), c.want_stall) << c.stall.value_or("unset");
  }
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
  // The line break in the value would start a header of its own on the wire. `NewRequest` cannot
  // notice it, as headers are set afterwards, so `Do` has to refuse. The error names the header
  // and not a failed connection, so the check comes before connecting.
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
    // A server is started only to be given a port and is gone at the end of the block, so nothing
    // should be listening there when the request is sent.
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
  LocalAuthority ca(dir.Path());
  LocalAuthority other(dir.Path(), "other CA");
  // Its certificate is issued for `service.test`, not for the address the server is reached at. At
  // the end of the test its own bundle is trusted, so only the host check is left to refuse it.
  LocalAuthority wrong_host(dir.Path(), "wrong host CA", "DNS:service.test");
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
    // An empty optional takes the variable away, which leaves the client with its default trust
    // anchors; the second round trusts an authority that did not sign this certificate.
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

// A server whose answers take as long as the path says, counting how many it works on at once.
class SlowServer {
 public:
  SlowServer() {
    server_.Routes().Get(
        "/slow/(\\d+)", [this](const httplib::Request& req, httplib::Response& res) {
          int now = ++in_flight_;
          {
            std::lock_guard lock(mu_);
            most_ = std::max(most_, now);
            // Recorded before the sleep, so the list shows which requests have arrived, finished
            // or not. A request without `n` in its query adds an empty entry.
            arrivals_.push_back(req.get_param_value("n"));
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(req.matches[1])));
          // Counted down before the answer goes out. The other way round, a client limited to one
          // could have its next request counted while this one still was, and the maximum would
          // read 2.
          --in_flight_;
          res.set_content(req.matches[1], "text/plain");
        });
    server_.Routes().Get("/status/500", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("{}", "application/json");
    });
    server_.Routes().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.status = 307;
      res.set_header("Location", "/slow/20");
    });
    server_.Routes().Get("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
      res.status = 307;
      // Also a loopback address, but a different host and port and so a different origin. The
      // redirect must be refused for that reason, not because it is plain http.
      res.set_header("Location", "http://127.0.0.2:1/x");
    });
    server_.Start();
  }
  std::string Base() const { return server_.Base(); }
  int MostAtOnce() {
    std::lock_guard lock(mu_);
    return most_;
  }
  std::vector<std::string> Arrivals() {
    std::lock_guard lock(mu_);
    return arrivals_;
  }

 private:
  std::atomic<int> in_flight_{0};
  std::mutex mu_;
  int most_ = 0;
  std::vector<std::string> arrivals_;
  // Declared last and therefore destroyed first, while the counters and the mutex that its
  // handlers use still exist.
  RunningServer server_;
};

TEST(HttpClientBatch, AnswersInInputOrderAsTheyArrive) {
  SlowServer server;
  int closed_port;
  {
    RunningServer gone;
    gone.Start();
    closed_port = gone.Port();
  }
  const std::string b = server.Base();
  std::vector<Request> batch;
  // The first request is the slowest on purpose: the answers after it are ready sooner and have to
  // wait for it. At the default limit of 6, those waiting answers keep their places, so the
  // seventh request can start only once the first has been handed over.
  for (std::string url :
       {b + "/slow/600", b + "/slow/10", "http://127.0.0.1:" + std::to_string(closed_port) + "/x",
        b + "/status/500", b + "/moved", b + "/elsewhere", b + "/slow/200"}) {
    batch.push_back(*NewRequest(HttpMethod::kGet, url));
  }
  HttpClient client;
  std::vector<std::size_t> arrived;
  auto results =
      client.DoAll(batch, [&](std::size_t i, Result<Response>&) { arrived.push_back(i); });
  ASSERT_EQ(results.size(), batch.size());
  ASSERT_TRUE(results[0]);
  EXPECT_EQ(results[0]->Body, "600");
  ASSERT_TRUE(results[1]);
  EXPECT_EQ(results[1]->Body, "10");
  ASSERT_FALSE(results[2]);  // a failure among the others stops none of them
  EXPECT_TRUE(results[2].error().Message().starts_with("Get \"http://127.0.0.1:"));
  ASSERT_TRUE(results[3]);
  EXPECT_EQ(results[3]->Status, 500);
  ASSERT_TRUE(results[4]);  // redirects within the origin are followed in a batch too
  EXPECT_EQ(results[4]->Body, "20");
  ASSERT_FALSE(results[5]);
  EXPECT_EQ(results[5].error().Message(),
            "Get \"" + b +
                "/elsewhere\": refused to follow a redirect to another server: "
                "http://127.0.0.2:1/x");
  ASSERT_TRUE(results[6]);
  EXPECT_EQ(results[6]->Body, "200");

  // Each answer was handed over once, in input order: the quick one after the slow one before
  // it, though they were on their way together.
  EXPECT_EQ(arrived, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6}));
  // Only more than one is asked for, since the exact overlap depends on timing.
  EXPECT_GT(server.MostAtOnce(), 1);
}

// Answers waiting for an earlier one count against the limit: with two at once and the first
// slow, the third is sent only once the first has been handed on.
TEST(HttpClientBatch, WaitingAnswersCountAgainstTheLimit) {
  SlowServer server;
  ClientSettings settings;
  settings.MaxInFlight = 2;
  HttpClient client(settings);
  std::vector<Request> batch;
  for (const char* path : {"/slow/300?n=a", "/slow/10?n=b", "/slow/10?n=c", "/slow/10?n=d"}) {
    batch.push_back(*NewRequest(HttpMethod::kGet, server.Base() + path));
  }
  std::vector<std::string> sent_when_first_handed;
  client.DoAll(batch, [&](std::size_t i, Result<Response>&) {
    // Taken inside the callback, which runs on the client's own sending thread, so no further
    // request starts meanwhile. The answer to `b` is ready after about 10 ms and the one to `a`
    // after 300: had `b` given up its place when it finished, `c` would be in this list by now.
    if (i == 0) sent_when_first_handed = server.Arrivals();
  });
  // The first two race each other to the server.
  std::sort(sent_when_first_handed.begin(), sent_when_first_handed.end());
  EXPECT_EQ(sent_when_first_handed, (std::vector<std::string>{"a", "b"}));
  // The other two were held back, not dropped.
  EXPECT_EQ(server.Arrivals().size(), 4u);
}

TEST(HttpClientBatch, OneAtATimeInInputOrderWhenLimitedToOne) {
  // With a limit of 3 the six requests of 50 ms each must overlap up to exactly three. Their order
  // is checked only for a limit of 1, because requests on separate connections may reach the
  // handlers in a different order than they were sent.
  for (int limit : {1, 3}) {
    SlowServer server;
    ClientSettings settings;
    settings.MaxInFlight = limit;
    HttpClient client(settings);
    std::vector<Request> batch;
    std::vector<std::string> order;
    for (int i = 0; i < 6; ++i) {
      order.push_back(std::to_string(i));
      batch.push_back(*NewRequest(HttpMethod::kGet, server.Base() + "/slow/50?n=" + order.back()));
    }
    auto results = client.DoAll(batch);
    for (std::size_t i = 0; i < results.size(); ++i) {
      ASSERT_TRUE(results[i]) << results[i].error().Message();
      EXPECT_EQ(results[i]->Body, "50");
    }
    EXPECT_EQ(server.MostAtOnce(), limit);
    if (limit == 1) {
      EXPECT_EQ(server.Arrivals(), order);
    }
  }
}

}  // namespace
}  // namespace lmr::transport
