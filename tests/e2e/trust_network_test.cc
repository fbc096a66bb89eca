// The network side of the trust boundary, tried as an attacker on the path or a hostile service
// would: redirects that lead elsewhere, plain http to a remote host through a proxy, an answer
// that inflates without end, a service that accepts and never answers. lmr talks to the real
// service through a small front of the test's own, which passes every request on except the
// one it spoils. Each refusal is one error line, nothing on standard output, and the session
// and configuration files as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "base64/base64.h"
#include "front.h"
#include "harness.h"
#include "service.h"
#include "testutil/raw_listener.h"
#include "testutil/test_server.h"
#include "util/bytes.h"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::MatchesRegex;
using testutil::LocalAuthority;
using testutil::RawListener;
using testutil::RunningServer;

std::string RegexQuote(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string_view(R"(\.^$|()[]{}*+?)").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// A gzip stream that inflates to `head`, then `unit` over and over, about `total` bytes of it (a
// whole number of pieces of about 1 MiB), then `tail`, made without compressing all of it: after
// a full flush every piece deflates to the same bytes, as it starts where the one before began.
class Bomb {
 public:
  explicit Bomb(std::uint64_t total, std::string_view unit = std::string_view("\0", 1),
                std::string_view head = "", std::string_view tail = "")
      : pieces_(total >> 20) {
    std::string piece;
    for (std::size_t n = kPiece / unit.size(); n > 0; --n) piece += unit;
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    const std::string first = std::string(head) + piece;
    head_ = Deflate(z, first, Z_FULL_FLUSH);
    piece_ = Deflate(z, piece, Z_FULL_FLUSH);
    same_ = Deflate(z, piece, Z_FULL_FLUSH) == piece_;
    tail_ = Deflate(z, tail, Z_FINISH);
    deflateEnd(&z);
    // The trailer zlib wrote counts what it saw; this stream stands for all of it.
    auto crc_of = [](std::string_view text) {
      return crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    };
    uLong crc = crc_of(first);
    const uLong piece_crc = crc_of(piece);
    for (std::uint64_t i = 1; i < pieces_; ++i) crc = crc32_combine(crc, piece_crc, piece.size());
    crc = crc32_combine(crc, crc_of(tail), tail.size());
    const std::uint64_t size = first.size() + (pieces_ - 1) * piece.size() + tail.size();
    tail_.resize(tail_.size() - 8);
    for (std::uint32_t v : {static_cast<std::uint32_t>(crc), static_cast<std::uint32_t>(size)}) {
      for (int b = 0; b < 4; ++b) tail_ += static_cast<char>((v >> (8 * b)) & 0xff);
    }
  }

  bool ok() const { return same_ && pieces_ >= 1; }
  std::uint64_t CompressedSize() const {
    return head_.size() + piece_.size() * (pieces_ - 1) + tail_.size();
  }
  // The stream's n-th part: head, the pieces, tail; nothing after the end.
  std::optional<std::string_view> Part(std::uint64_t n) const {
    if (n == 0) return head_;
    if (n < pieces_) return piece_;
    if (n == pieces_) return tail_;
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kPiece = 1 << 20;

  static std::string Deflate(z_stream& z, std::string_view in, int flush) {
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    do {
      char buf[1 << 14];
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
    return out;
  }

  std::uint64_t pieces_;
  std::string head_, piece_, tail_;
  bool same_ = false;
};

// Answers with the bomb's gzip stream, part by part, as it is read.
void SendBomb(const std::shared_ptr<const Bomb>& bomb, const char* content_type,
              httplib::Response& res) {
  res.set_header("Content-Encoding", "gzip");
  res.set_chunked_content_provider(content_type, [bomb](std::size_t, httplib::DataSink& sink) {
    for (std::uint64_t n = 0;; ++n) {
      auto part = bomb->Part(n);
      if (!part) break;
      if (!sink.write(part->data(), part->size())) return false;
    }
    sink.done();
    return true;
  });
}

Handler RedirectTo(int status, const std::string& where) {
  return [status, where](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_header("Location", where);
  };
}

class TrustNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.emplace(sandbox_);
    ASSERT_TRUE(service_->ok()) << service_->error();
    front_.emplace(service_->Port());
    front_->Start();
    token_ = SignInThrough(*service_, *front_, "dev");
    ASSERT_FALSE(token_.empty());
  }
  void TearDown() override { release_.store(true); }

  std::string SessionFilesText() const {
    std::string all;
    std::string dir = sandbox_.TmpDir() + "/" + std::to_string(::getuid()) + ".com.tarnwick.lmr";
    if (!fs::exists(dir)) return all;
    for (const auto& e : fs::directory_iterator(dir)) {
      // The time of last use moves forward with every resume; the keys must not change.
      auto j = Json::parse(ReadFileOrEmpty(e.path()));
      if (j.is_object()) j.erase("accessed");
      all += e.path().string() + "=" + j.dump() + "\n";
    }
    return all;
  }
  std::string StateText() const {
    return SessionFilesText() + ReadFileOrEmpty(sandbox_.ConfigHome() + "/.lmr/config");
  }

  RunResult Lmr(const std::vector<std::string>& args, Env env = {}) const {
    env["LMR_SESSION_dev"] = token_;
    return service_->Lmr(args, env);
  }

  // Holds the request until the test ends (at most 30 s): a service that never answers.
  Handler NeverAnswer() {
    return [this](const httplib::Request&, httplib::Response& res) {
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!release_.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      res.status = 503;
    };
  }

  // The quoted text of a request for `path` through the front, whatever its query.
  std::string Requested(const std::string& method, const std::string& path) const {
    return RegexQuote(method + " \"" + front_->Base() + path) + R"((\?[^"]*)?")";
  }

  void ExpectOneErrorLine(const RunResult& r, const std::string& error) const {
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err.substr(0, 400);
    EXPECT_THAT(r.err, MatchesRegex(kErrorLine + error + "\n")) << r.err.substr(0, 400);
  }

  Sandbox sandbox_;
  std::optional<Service> service_;
  std::atomic<bool> release_{false};
  std::optional<Front> front_;
  std::string token_;
};

TEST_F(TrustNetworkTest, RedirectsNeverCarryTheSessionElsewhere) {
  RawListener elsewhere("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  const std::string other = "http://" + elsewhere.Address();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string method, path;
    int status;  // of the redirect
  } cases[] = {
      {"a GET", {"get", "account"}, "Get", "/api/v1/account", 307},
      {"a PUT with the session's MAC", {"signout"}, "Put", "/api/v1/session/signout", 307},
      {"a permanent move", {"list", "vaults"}, "Get", "/api/v1/vaults", 301},
  };
  const std::string state = StateText();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    front_->Spoil(c.path, RedirectTo(c.status, other + c.path));
    RunResult r = Lmr(c.args);
    front_->Spoil(c.path, nullptr);
    ExpectOneErrorLine(
        r, Requested(c.method, c.path) +
               RegexQuote(": refused to follow a redirect to another server: " + other + c.path));
    EXPECT_EQ(StateText(), state);
  }
  EXPECT_EQ(elsewhere.Connections(), 0);
  EXPECT_EQ(elsewhere.Received(), "");

  // Within the service's own origin a redirect is followed, session and all.
  front_->Spoil("/moved/account", RedirectTo(307, "/api/v1/account"));
  front_->Spoil("/api/v1/account", RedirectTo(307, "/moved/account"));
  RunResult loop = Lmr({"get", "account"});
  front_->Spoil("/api/v1/account", nullptr);
  ExpectOneErrorLine(loop, Requested("Get", "/api/v1/account") + ": stopped after 10 redirects");
  EXPECT_EQ(Lmr({"get", "account"}).status, 0);
}

TEST_F(TrustNetworkTest, TheReleaseCheckFollowsHttpsOnly) {
  std::string dir = sandbox_.TmpDir();
  LocalAuthority ca(dir);
  Front updates(ca);
  updates.Start();
  Front moved(ca);
  moved.Start();
  std::map<std::string, std::string> seen;
  std::mutex mu;
  moved.Spoil(
      "/check/1/0/CLI/en/055001/", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mu);
        for (const auto& [name, value] : req.headers) seen[name] = value;
        res.set_content(R"({"available":"1","version":"0.6.0","sources":[]})", "application/json");
      });
  RawListener plain;
  const std::string path = "/check/1/0/CLI/en/055001/";
  const Env env = {{"LMR_UPDATE_HOST", updates.HostPort()}, {"SSL_CERT_FILE", ca.BundlePath()}};

  // Another https origin: followed, and what it is asked carries no session header.
  updates.Spoil(path, RedirectTo(302, moved.Base() + path));
  RunResult r = Lmr({"update"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::HasSubstr("Version 0.6.0 is available!"));
  EXPECT_EQ(seen.count("X-Tarnwick-Session-ID") + seen.count("X-Tarnwick-MAC") +
                seen.count("X-Tarnwick-Client"),
            0u);

  // From https to http: never.
  const std::string state = StateText();
  const std::string to = "http://" + plain.Address() + path;
  updates.Spoil(path, RedirectTo(302, to));
  r = Lmr({"update"}, env);
  ExpectOneErrorLine(r, RegexQuote("Get \"" + updates.Base() + path +
                                   "\": refused to follow a redirect from https to http: " + to));
  EXPECT_EQ(plain.Connections(), 0);
  EXPECT_EQ(StateText(), state);
}

TEST_F(TrustNetworkTest, PlainHttpToAnotherHostSendsNothing) {
  RawListener proxy("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
  const std::string via = "http://" + proxy.Address();
  const std::string state = StateText();
  for (const char* address : {"http://lumora.example.net", "http://10.1.2.3:8080"}) {
    SCOPED_TRACE(address);
    RunResult r = service_->Lmr(
        {"signin", address, service_->Email(), service_->SecretKey(), "--shorthand=remote"},
        {{"http_proxy", via}, {"HTTP_PROXY", via}, {"https_proxy", via}, {"ALL_PROXY", via}},
        service_->Password() + "\n");
    ExpectOneErrorLine(r, RegexQuote(std::string("\"") + address +
                                     "\": plain http is allowed only to localhost and loopback "
                                     "addresses (127.0.0.0/8, [::1]); use https://"));
    EXPECT_EQ(StateText(), state);
  }
  EXPECT_EQ(proxy.Connections(), 0);
  EXPECT_EQ(proxy.Received(), "");
}

TEST_F(TrustNetworkTest, AnAnswerThatInflatesWithoutEndFailsInBoundedMemory) {
  auto bomb = std::make_shared<const Bomb>(std::uint64_t{4} << 30);
  ASSERT_TRUE(bomb->ok());
  front_->Spoil("/api/v1/account", [bomb](const httplib::Request&, httplib::Response& res) {
    SendBomb(bomb, "application/json", res);
  });
  const std::string state = StateText();
  RunResult r = Lmr({"get", "account"});
  front_->Spoil("/api/v1/account", nullptr);
  ExpectOneErrorLine(r,
                     Requested("Get", "/api/v1/account") + ": the answer is larger than 256 MiB");
  EXPECT_EQ(StateText(), state);
  EXPECT_LT(r.max_rss_kib, 1L << 20) << "peak memory in KiB";
  std::printf("gzip answer of %llu bytes inflating to 4 GiB: peak memory %ld MiB\n",
              static_cast<unsigned long long>(bomb->CompressedSize()), r.max_rss_kib >> 10);
}

TEST_F(TrustNetworkTest, ALookupAnswerOfManySmallValuesFailsSmall) {
  // The sign-in lookup comes before anything authenticates the service: whoever answers in its
  // name can send it. The same sign-in, answered by the service, is the measure.
  const std::vector<std::string> signin = {"signin", front_->Base(), service_->Email(),
                                           service_->SecretKey(), "--output=raw",
                                           "--shorthand=again"};
  RunResult plain = service_->Lmr(signin, {}, service_->Password() + "\n");
  ASSERT_EQ(plain.status, 0) << plain.err;
  struct Case {
    const char* unit;
    const char* head;
    const char* tail;
  } cases[] = {{"{},", "[", "{}]"}, {"0,", "[", "0]"}};
  const std::string state = StateText();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    // 250 MiB of the same few bytes, about 250 KB on the wire.
    auto bomb = std::make_shared<const Bomb>(std::uint64_t{250} << 20, c.unit, c.head, c.tail);
    ASSERT_TRUE(bomb->ok());
    front_->Spoil("/api/v2/auth/*", [bomb](const httplib::Request&, httplib::Response& res) {
      SendBomb(bomb, "application/json", res);
    });
    RunResult r = service_->Lmr(signin, {}, service_->Password() + "\n");
    front_->Spoil("/api/v2/auth/*", nullptr);
    ExpectOneErrorLine(r, RegexQuote("Get \"" + front_->Base() + "/api/v2/auth/") +
                              "[^\"]+\": the answer is larger than 1 MiB");
    EXPECT_EQ(StateText(), state);
    // Only the first MiB is ever inflated: the run stays within a few MiB of the sign-in.
    EXPECT_LT(r.max_rss_kib, plain.max_rss_kib + (32 << 10)) << "peak memory in KiB";
    std::printf("lookup answer of %llu gzip bytes inflating to 250 MiB of %s: peak memory %ld KiB "
                "(the sign-in it stood in for: %ld KiB)\n",
                static_cast<unsigned long long>(bomb->CompressedSize()), c.unit, r.max_rss_kib,
                plain.max_rss_kib);
  }
}

TEST_F(TrustNetworkTest, AServiceThatNeverAnswersIsLeftAfterTheStallLimit) {
  const std::string state = StateText();
  front_->Spoil("/api/v1/account", NeverAnswer());
  auto started = std::chrono::steady_clock::now();
  RunResult r = Lmr({"get", "account"}, {{"LMR_STALL_TIMEOUT_SECONDS", "2"}});
  auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ExpectOneErrorLine(
      r, Requested("Get", "/api/v1/account") + ": the server sent nothing for 2 seconds");
  EXPECT_EQ(StateText(), state);
  std::printf("stalled answer with a 2 s limit: lmr ended after %.1f s\n", took);
}

TEST_F(TrustNetworkTest, ADocumentDownloadNeverHoldsMoreThanTheItemSays) {
  // The vault and the document are made in a session of their own, straight at the service.
  const std::string direct = service_->SignIn("direct");
  ASSERT_FALSE(direct.empty());
  ASSERT_EQ(service_->Lmr({"create", "vault", "Mine"}, {{"LMR_SESSION_direct", direct}}).status, 0);
  std::string contents(64 << 10, '\0');
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7 + i / 251);
  const std::string file = sandbox_.Root() + "/notes.bin";
  std::ofstream(file, std::ios::binary) << contents;
  RunResult created = service_->Lmr({"create", "document", file, "--vault=Mine"},
                                    {{"LMR_SESSION_direct", direct}});
  ASSERT_EQ(created.status, 0) << created.err;
  const std::string uuid = Json::parse(created.out).value("uuid", "");
  RunResult plain = Lmr({"get", "document", uuid, "--account=dev"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(plain.out, contents);
  const std::uint64_t stored = contents.size() + 16;  // the file and its GCM tag

  // Three GiB of zeros from a stored file's address, each way a body can come.
  constexpr std::uint64_t kThreeGiB = std::uint64_t{3} << 30;
  auto bomb = std::make_shared<const Bomb>(kThreeGiB);
  ASSERT_TRUE(bomb->ok());
  auto zeros = std::make_shared<const std::string>(std::size_t{1} << 20, '\0');
  auto stream_zeros = [zeros](std::size_t, std::size_t length, httplib::DataSink& sink) {
    return sink.write(zeros->data(), std::min(zeros->size(), length));
  };
  struct Case {
    std::string name;
    Handler answer;
  } cases[] = {
      {"a length announced above the item's size",
       [stream_zeros](const httplib::Request&, httplib::Response& res) {
         res.set_content_provider(kThreeGiB, "application/octet-stream", stream_zeros);
       }},
      {"a chunked body that never says how long it is",
       [zeros](const httplib::Request&, httplib::Response& res) {
         res.set_chunked_content_provider("application/octet-stream",
                                          [zeros](std::size_t offset, httplib::DataSink& sink) {
                                            if (offset >= kThreeGiB) {
                                              sink.done();
                                              return true;
                                            }
                                            return sink.write(zeros->data(), zeros->size());
                                          });
       }},
      {"a small gzip body that inflates to three GiB",
       [bomb](const httplib::Request&, httplib::Response& res) {
         SendBomb(bomb, "application/octet-stream", res);
       }},
  };
  const std::string state = StateText();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    front_->Spoil("/api/v2/file/*", c.answer);
    RunResult r = Lmr({"get", "document", uuid, "--account=dev"});
    front_->Spoil("/api/v2/file/*", nullptr);
    ExpectOneErrorLine(r, RegexQuote("Get \"" + front_->Base() + "/api/v2/file/") + "[^\"]+" +
                              RegexQuote("\": the answer is larger than " +
                                         std::to_string(stored) + " bytes"));
    EXPECT_EQ(StateText(), state);
    // What the download holds is bounded by the item: the run stays within a few MiB (the
    // libraries' own buffers; more under the sanitizers, which hold freed memory back a while)
    // of the one that fetched the real file, far from three GiB.
    EXPECT_LT(r.max_rss_kib, plain.max_rss_kib + (32 << 10)) << "peak memory in KiB";
    std::printf("%s: peak memory %ld KiB (the real download: %ld KiB)\n", c.name.c_str(),
                r.max_rss_kib, plain.max_rss_kib);
  }
}

TEST_F(TrustNetworkTest, TlsSecretsAreNeverWrittenToAKeyLogFile) {
  LocalAuthority ca(sandbox_.TmpDir());
  Front updates(ca);
  updates.Start();
  std::atomic<int> asked{0};
  updates.Spoil("/check/*", [&asked](const httplib::Request&, httplib::Response& res) {
    ++asked;
    res.set_content(R"({"available":"0","version":"0.5.5","sources":[]})", "application/json");
  });
  const std::string keylog = sandbox_.Root() + "/tls-keys.log";
  RunResult r = Lmr({"update"}, {{"LMR_UPDATE_HOST", updates.HostPort()},
                                 {"SSL_CERT_FILE", ca.BundlePath()},
                                 {"SSLKEYLOGFILE", keylog}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(asked.load(), 1) << "the check went over TLS";
  EXPECT_FALSE(fs::exists(keylog)) << ReadFileOrEmpty(keylog).substr(0, 200);
}

// An update check's answer from a server of the test's own, counting the checks that reach it.
Handler UpToDate(std::atomic<int>& asked) {
  return [&asked](const httplib::Request&, httplib::Response& res) {
    ++asked;
    res.set_content(R"({"available":"0","version":"0.5.5","sources":[]})", "application/json");
  };
}

// Nothing older than TLS 1.2, whatever OpenSSL's own configuration allows. A configuration
// that lowers its floor to TLS 1.0 and its security level to 0 reaches lmr: with it, a server
// that signs only with SHA-1 is accepted over TLS 1.2 and, without it, refused. The same server
// limited to TLS 1.1 is then refused by lmr's own floor, before a request is sent.
TEST_F(TrustNetworkTest, NoTlsOlderThan12WhateverOpenSslIsConfiguredToAllow) {
  LocalAuthority ca(sandbox_.TmpDir());
  const std::string permissive = sandbox_.Root() + "/openssl.cnf";
  std::ofstream(permissive) << "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\n"
                               "system_default = tls\n[tls]\nMinProtocol = TLSv1\n"
                               "CipherString = DEFAULT:@SECLEVEL=0\n";
  std::atomic<int> asked{0};
  auto serve = [&](int version) {
    auto server = std::make_unique<RunningServer>(ca);
    SSL_CTX* tls = server->TlsContext();
    SSL_CTX_set_min_proto_version(tls, version);
    SSL_CTX_set_max_proto_version(tls, version);
    SSL_CTX_set_security_level(tls, 0);
    SSL_CTX_set_cipher_list(tls, "DEFAULT:@SECLEVEL=0");
    SSL_CTX_set1_sigalgs_list(tls, "ECDSA+SHA1");
    server->Routes().Get(R"(/check/.*)", UpToDate(asked));
    server->Start();
    return server;
  };
  auto check = [&](const RunningServer& server, const std::optional<std::string>& config) {
    Env env = {{"LMR_UPDATE_HOST", server.HostPort()}, {"SSL_CERT_FILE", ca.BundlePath()}};
    if (config) env["OPENSSL_CONF"] = *config;
    return Lmr({"update"}, env);
  };
  auto tls12 = serve(TLS1_2_VERSION);
  RunResult accepted = check(*tls12, permissive);
  EXPECT_EQ(accepted.status, 0) << accepted.err;
  EXPECT_EQ(asked.load(), 1);
  RunResult by_default = check(*tls12, std::nullopt);
  EXPECT_NE(by_default.status, 0) << "OpenSSL's own defaults accept a SHA-1 signature";
  EXPECT_EQ(asked.load(), 1);

  auto tls11 = serve(TLS1_1_VERSION);
  RunResult old = check(*tls11, permissive);
  ExpectOneErrorLine(old, RegexQuote("Get \"https://" + tls11->HostPort() + "/check/") +
                              "[^\"]*\": the server offers no TLS version lmr accepts \\(TLS 1\\.2 "
                              "or later\\): .*");
  EXPECT_EQ(asked.load(), 1);
}

// The host must be named in the certificate's subjectAltName, as browsers require: a
// certificate that names it only in its subject's common name is refused, and so is one whose
// subjectAltName holds no host or address; one whose subjectAltName names the address or the
// host is accepted, whatever its common name.
TEST_F(TrustNetworkTest, ACertificateNamesItsHostInASubjectAltNameOrIsRefused) {
  struct Case {
    std::string name, san, cn, host;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"no subjectAltName, the address as common name", "", "127.0.0.1", "127.0.0.1", false},
      {"no subjectAltName, the host as common name", "", "localhost", "localhost", false},
      {"a subjectAltName of an e-mail address only", "email:ops@example.com", "127.0.0.1",
       "127.0.0.1", false},
      {"a subjectAltName naming the address", "IP:127.0.0.1", "127.0.0.1", "127.0.0.1", true},
      {"a subjectAltName naming the host", "DNS:localhost", "lmr test server", "localhost", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalAuthority ca(sandbox_.TmpDir(), "CA for " + c.name, c.san, c.cn);
    RunningServer server(ca);
    std::atomic<int> asked{0};
    server.Routes().Get(R"(/check/.*)", UpToDate(asked));
    server.Start();
    const std::string host = c.host + ":" + std::to_string(server.Port());
    RunResult r = Lmr({"update"}, {{"LMR_UPDATE_HOST", host}, {"SSL_CERT_FILE", ca.BundlePath()}});
    if (c.accepted) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(asked.load(), 1);
    } else {
      ExpectOneErrorLine(r, RegexQuote("Get \"https://" + host + "/check/") +
                                "[^\"]*\": the server's certificate names no host or address in "
                                "a subjectAltName; lmr does not accept a certificate for the "
                                "name in its subject alone");
      EXPECT_EQ(asked.load(), 0);
    }
  }
}

// The lmr process this test started, found by its parent: the harness does not say its id.
std::optional<pid_t> ChildLmr() {
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = ReadFileOrEmpty(e.path() / "stat");
    // "pid (comm) state ppid ...": the command name may hold blanks, so read after its ")".
    std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos ||
        stat.substr(open + 1, close - open - 1) != "lmr") {
      continue;
    }
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == ::getpid()) return static_cast<pid_t>(std::stol(name));
  }
  return std::nullopt;
}

TEST_F(TrustNetworkTest, SecretArgumentsAreGoneFromTheProcessListWhileItWaits) {
  // The process list of an emulated program is the emulator's own command line, which the
  // program never sees: there is nothing of its own for it to overwrite.
  if (Emulated()) GTEST_SKIP() << "the process list shows the emulator's arguments";
  const std::string direct = service_->SignIn("direct");
  ASSERT_FALSE(direct.empty());
  ASSERT_EQ(service_->Lmr({"create", "vault", "Mine"}, {{"LMR_SESSION_direct", direct}}).status, 0);
  const std::string password = "a password nobody else may read";
  const std::string encoded = base64::RawURLEncode(ToBytes(
      R"({"fields":[{"designation":"password","name":"password","type":"P","value":")" +
      password + R"("}]})"));
  const std::string invitation = "invitationtokenxxxxxxxxxxxx";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Env env;
    std::string held;  // the request the front holds while the arguments are read
    std::vector<std::string> secrets;
    std::optional<bool> succeeds;  // once the request goes on; not asked of a write
  };
  const std::vector<Case> cases = {
      {"a session token as a flag", {"list", "vaults", "--session=" + token_}, {},
       "/api/v1/vaults", {token_}, true},
      {"an encoded item with its password",
       {"create", "item", "Login", encoded, "--vault=Mine", "--session=" + token_},
       {}, "/api/v1/account/keysets", {encoded, token_}, std::nullopt},
      {"an invitation's token",
       {"accept", "user", "new.person@example.com", "abcdefghijklmnopqrstuvwxyz", invitation,
        front_->Base()},
       {{"LMR_ENABLE_BETA", "true"}}, "/api/v1/provision/user/accept", {invitation}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> arrived{false}, go_on{false};
    front_->Spoil(c.held, [&](const httplib::Request& req, httplib::Response& res) {
      arrived.store(true);
      while (!go_on.load() && !release_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      front_->PassOn(req, res);
    });
    std::atomic<bool> ended{false};
    RunResult r;
    std::thread run([&] {
      r = service_->Lmr(c.args, c.env);
      ended.store(true);
    });
    while (!arrived.load() && !ended.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::optional<pid_t> pid = ChildLmr();
    std::string cmdline = pid ? ReadFileOrEmpty("/proc/" + std::to_string(*pid) + "/cmdline") : "";
    go_on.store(true);
    run.join();
    front_->Spoil(c.held, nullptr);

    ASSERT_TRUE(arrived.load()) << r.err;
    ASSERT_TRUE(pid.has_value());
    EXPECT_NE(cmdline.find(c.args.front()), std::string::npos) << "not lmr's own list";
    for (const std::string& secret : c.secrets) {
      EXPECT_EQ(cmdline.find(secret), std::string::npos) << secret;
    }
    if (c.succeeds) {
      EXPECT_EQ(r.status == 0, *c.succeeds) << r.err;
    }
  }
}

}  // namespace
}  // namespace lmr::e2e
