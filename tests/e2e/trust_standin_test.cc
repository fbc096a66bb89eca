// What a caller without rights could still make the stand-in do, tried as an attacker would:
// a compressed or oversized request body before anything is authenticated, and one-time
// passwords guessed without end or replayed. Each attack sits beside the legitimate path it
// must leave working: a normal upload, the right code once a lock-out has passed.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "service.h"
#include "totp/totp.h"

namespace lmr::e2e {
namespace {

using ::testing::EndsWith;
using ::testing::MatchesRegex;
using Clock = std::chrono::steady_clock;

// One MiB of gzip that inflates to one GiB of zeros.
std::string GzipBomb() {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  char buf[1 << 16];
  for (int i = 0; i <= 1024; ++i) {
    const bool last = i == 1024;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = last ? 0 : static_cast<uInt>(zeros.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

// The peak resident memory of a process, in KiB.
long PeakKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

struct RawAnswer {
  int status = 0;       // 0: no answer in time
  bool ended = false;   // the service ended the connection after its answer
  double seconds = 0;   // from the first byte sent to the answer
};

// A request written straight to a plain listener: the head, then (when given) the whole body at
// once whatever the service does meanwhile, as an attacker sends it. Reads until the service
// ends the connection, or gives up after 20 seconds.
RawAnswer Raw(int port, const std::string& head, const std::string* body) {
  RawAnswer a;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return a;
  }
  const timeval limit{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::seconds(20);
  std::string wire = head + (body ? *body : "");
  for (std::size_t sent = 0; sent < wire.size();) {
    ssize_t n = ::send(fd, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // refused and closed: the answer is already on its way
    sent += static_cast<std::size_t>(n);
  }
  std::string got;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, MsLeft(deadline)) <= 0) break;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0 && got.empty()) {
      a.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    if (n <= 0) {
      a.ended = true;
      break;
    }
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (got.starts_with("HTTP/1.1 ") && got.size() >= 12) a.status = std::stoi(got.substr(9, 3));
  return a;
}

// A POST through the HTTPS front in the given HTTP version; the status, or 0 when curl ends
// with an error.
long ThroughFront(const Service& svc, const std::string& path,
                  const std::vector<std::string>& headers, const std::string& body,
                  long version) {
  CURL* curl = curl_easy_init();
  curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json");
  for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
  std::string answer;
  const std::string url = svc.Address() + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_CAINFO, svc.AuthorityFile().c_str());
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, version);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return status;
}

class StandinBodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Service::Options options;
    options.demo = true;
    options.https = true;
    service_.emplace(sandbox_, options);
    ASSERT_TRUE(service_->ok()) << service_->error();
    const std::string plain = service_->PlainAddress();
    plain_port_ = std::stoi(plain.substr(plain.rfind(':') + 1));
  }
  Service& svc() { return *service_; }
  // The status the service logged for its latest request.
  long LastLoggedStatus() {
    Json log = svc().Admin("GET", "log").Json();
    return log.empty() ? 0 : log.back().value("status", 0L);
  }

  Sandbox sandbox_;
  std::optional<Service> service_;
  int plain_port_ = 0;
};

TEST_F(StandinBodyTest, ABodyIsRefusedFromItsHeadersBeforeAnyOfItIsRead) {
  const std::string bomb = GzipBomb();
  ASSERT_LT(bomb.size(), std::size_t{2} << 20);
  const long before = PeakKiB(svc().Pid());
  const std::string length = "Content-Length: " + std::to_string(bomb.size());
  struct Case {
    std::string name, path;
    std::vector<std::string> headers;
    int status;
  } cases[] = {
      {"gzip to the invitation's acceptance, before any session", "/api/v1/provision/user/accept",
       {"Content-Encoding: gzip", length}, 415},
      {"gzip to a path nothing serves", "/api/v1/no/such/thing", {"Content-Encoding: gzip", length},
       404},
      {"gzip to an upload, before its session is looked at", "/api/v2/file",
       {"Content-Encoding: gzip", length}, 415},
      {"a body past the bound of 64 MiB", "/api/v1/provision/user/accept",
       {"Content-Length: " + std::to_string((std::int64_t{64} << 20) + 1)}, 413},
      {"a body whose length is not announced", "/api/v1/provision/user/accept",
       {"Transfer-Encoding: chunked"}, 411},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string head = "POST " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                       "Content-Type: application/json\r\n";
    for (const std::string& h : c.headers) head += h + "\r\n";
    head += "\r\n";
    // The answer comes before a byte of the body is sent, and the connection then ends, so
    // nothing the client sends after it is read as another request.
    RawAnswer early = Raw(plain_port_, head, nullptr);
    EXPECT_EQ(early.status, c.status);
    EXPECT_TRUE(early.ended);
    // Sent whole at once, as an attacker does (six times, as side by side in the report).
    for (int i = 0; i < 6; ++i) {
      RawAnswer whole = Raw(plain_port_, head, &bomb);
      EXPECT_EQ(whole.status, c.status);
      EXPECT_TRUE(whole.ended);
      EXPECT_LT(whole.seconds, 10.0);
    }
    // Through the HTTPS front the refusal holds in both versions, as the service's log tells.
    // What reaches curl depends on timing: the front passes the answer on, then ends what it
    // no longer needs, a stream (RST_STREAM, NO_ERROR, which this curl reads as an error) or a
    // connection whose body is still coming (which may reset it before the answer is read).
    if (c.headers.front().starts_with("Content-Encoding")) {
      const std::vector<std::string> headers = {c.headers.front()};
      for (long version : {CURL_HTTP_VERSION_1_1, CURL_HTTP_VERSION_2TLS}) {
        SCOPED_TRACE(version == CURL_HTTP_VERSION_1_1 ? "HTTP/1.1" : "HTTP/2");
        const long status = ThroughFront(svc(), c.path, headers, bomb, version);
        if (status != 0) {
          EXPECT_EQ(status, c.status);
        }
        EXPECT_EQ(LastLoggedStatus(), c.status);
      }
    }
  }
  const long after = PeakKiB(svc().Pid());
  std::printf("the service's peak memory: %ld KiB before the attacks, %ld KiB after\n", before,
              after);
  // Inflating one of them once would take a GiB.
  EXPECT_LT(after, before + (64 << 10));

  // What a client sends is still read: the largest document any test uploads (3 MiB and a
  // few bytes), over the front, comes back byte for byte; a plain JSON body is read.
  std::string big;
  std::uint32_t x = 2463534242u;
  for (std::size_t i = 0; i < (3u << 20) + 7; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    big.push_back(static_cast<char>(x));
  }
  const std::string file = sandbox_.Root() + "/scan.bin";
  std::ofstream(file, std::ios::binary) << big;
  const std::string token = svc().SignIn("dev");
  ASSERT_FALSE(token.empty());
  RunResult made = svc().Lmr({"create", "document", file, "--title=Scan", "--vault=Private"}, {},
                             token + "\n");
  ASSERT_EQ(made.status, 0) << made.err;
  RunResult back = svc().Lmr({"get", "document", "Scan"}, {}, token + "\n");
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(back.out == big) << back.out.size() << " bytes back";
  const std::string accept = R"({"uuid":"x","token":"y"})";
  EXPECT_EQ(ThroughFront(svc(), "/api/v1/provision/user/accept", {}, accept,
                         CURL_HTTP_VERSION_2TLS),
            403);
}

// The account requires a one-time password; lmr signs in with codes computed here.
class StandinSecondFactorTest : public ::testing::Test {
 protected:
  static constexpr const char* kSecret = "JBSWY3DPEHPK3PXPJBSWY3DP";
  void SetUp() override {
    ASSERT_TRUE(service_.ok()) << service_.error();
    auto set = service_.Admin("POST", "mfa",
                              {{"email", service_.Email()},
                               {"totp", {{"secret", kSecret}, {"digits", 6}}}});
    ASSERT_EQ(set.status, 200) << set.body;
  }
  // The code for a Unix time.
  static std::string Code(std::int64_t t) {
    auto gen = totp::NewGeneratorFromSecret(kSecret, totp::Hash::kSHA1, 6, 30);
    auto code = gen ? gen->Generate(t) : Result<std::string>(Fail("no generator"));
    return code ? *code : "";
  }
  static std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }
  // A code that is none of those the service accepts now (this step, or the one before or
  // after).
  static std::string Wrong() {
    const std::int64_t t = Now();
    for (std::string guess : {"000000", "111111", "222222", "333333"}) {
      if (guess != Code(t - 30) && guess != Code(t) && guess != Code(t + 30)) return guess;
    }
    return "";
  }
  RunResult SignIn(const std::string& code) {
    const std::vector<std::string> args = {"signin",           service_.Address(),
                                           service_.Email(),   service_.SecretKey(),
                                           "--output=raw",     "--shorthand=dev"};
    return service_.LmrInteractive(args, {{"", [&] { return service_.Password(); }},
                                          {"authentication code: ", [&] { return code; }}});
  }
  static void ExpectRefused(const RunResult& r, int status, const std::string& text) {
    EXPECT_EQ(r.status, status) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, EndsWith("(ERROR) " + text + "\n")) << r.err;
  }

  Sandbox sandbox_;
  Service service_{sandbox_};
};

TEST_F(StandinSecondFactorTest, WrongCodesLockTheAccountOutAndACodeIsGoodOnce) {
  // Five wrong codes within five minutes lock out for a few seconds here, not five minutes.
  constexpr int kLockSeconds = 6;
  ASSERT_EQ(service_.Admin("POST", "lockout",
                           {{"failures", 5}, {"windowSeconds", 300}, {"lockSeconds", kLockSeconds}})
                .status,
            200);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE("wrong code " + std::to_string(i + 1));
    ExpectRefused(SignIn(Wrong()), 1, "Incorrect authentication code");
  }
  const auto locked_at = Clock::now();
  // Locked out: the right code is refused too, and so is a wrong one, without being counted.
  ExpectRefused(SignIn(Code(Now())), 429 & 0xff, "429: Too Many Requests");
  ExpectRefused(SignIn(Wrong()), 429 & 0xff, "429: Too Many Requests");
  ASSERT_LT(Clock::now() - locked_at, std::chrono::seconds(kLockSeconds))
      << "the refusals came after the lock-out had passed";

  // Once it has passed, the right code signs in.
  std::this_thread::sleep_until(locked_at + std::chrono::seconds(kLockSeconds) +
                                std::chrono::milliseconds(500));
  const std::string code = Code(Now());
  RunResult in = SignIn(code);
  ASSERT_EQ(in.status, 0) << in.err;
  EXPECT_THAT(in.out, MatchesRegex("[A-Za-z0-9_-]{43}\n"));

  // The same code, of the same time step, is not accepted a second time; the next step's is.
  ExpectRefused(SignIn(code), 1, "Incorrect authentication code");
  RunResult next = SignIn(Code(Now() + 30));
  EXPECT_EQ(next.status, 0) << next.err;
}

}  // namespace
}  // namespace lmr::e2e
