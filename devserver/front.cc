#include "front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

namespace lmr::devserver {
namespace {

constexpr int kStartAttempts = 5;
constexpr auto kStartLimit = std::chrono::seconds(10);

// nghttpx from PATH, else where Debian installs it (sbin, which an ordinary user's PATH lacks).
Result<std::string> FindNghttpx() {
  std::vector<std::string> dirs;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream in(path);
    for (std::string dir; std::getline(in, dir, ':');) {
      if (!dir.empty()) dirs.push_back(dir);
    }
  }
  dirs.insert(dirs.end(), {"/usr/sbin", "/usr/local/sbin", "/usr/bin"});
  for (const std::string& dir : dirs) {
    std::string candidate = dir + "/nghttpx";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return Fail("nghttpx is not installed (Debian package nghttp2-proxy; scripts/install-deps.sh "
              "installs it)");
}

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A port on 127.0.0.1 that is free now. nghttpx binds it itself a moment later; should
// another process take it first, nghttpx fails and the next attempt picks another.
Result<int> FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail("cannot open a socket");
  sockaddr_in addr = Loopback(0);
  socklen_t len = sizeof addr;
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  ::close(fd);
  if (!ok) return Fail("cannot find a free port on 127.0.0.1");
  return static_cast<int>(ntohs(addr.sin_port));
}

bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr = Loopback(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

std::vector<std::string> Arguments(const std::string& binary, const FrontOptions& o, int port) {
  const std::string n = std::to_string(o.backend_connections);
  return {
      binary,
      // Only what is said here: not the system's /etc/nghttpx/nghttpx.conf.
      "--conf=/dev/null",
      // One process, which ends on SIGTERM at once; a stand-in needs no graceful reload.
      "--single-process",
      "--workers=1",
      "--frontend=127.0.0.1," + std::to_string(port),
      "--backend=127.0.0.1," + std::to_string(o.backend_port) + ";;proto=http/1.1",
      // Enough connections to the service that the requests of one client connection are held
      // side by side (--latency-ms), not in line behind a few connections.
      "--backend-connections-per-frontend=" + n,
      "--backend-connections-per-host=" + n,
      // The service tells client connections apart by this: a random name per connection.
      "--add-forwarded=for",
      "--forwarded-for=obfuscated",
      "--strip-incoming-forwarded",
      "--no-via",
      "--no-ocsp",
      "--log-level=WARN",
      o.key,
      o.cert,
  };
}

// Starts nghttpx; its standard streams are ours, every other descriptor is closed.
Result<pid_t> Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) return Fail("cannot start nghttpx");
  if (pid == 0) {
    // The front ends with the service, even when the service is killed outright.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    // The service blocks its stop signals for its own threads; nghttpx must receive them.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::close_range(3, ~0U, 0);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

}  // namespace

Result<Front> Front::Start(const FrontOptions& options) {
  auto binary = FindNghttpx();
  if (!binary) return Fail(binary.error());
  const int attempts = options.port == 0 ? kStartAttempts : 1;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    int port = options.port;
    if (port == 0) {
      auto free = FreePort();
      if (!free) return Fail(free.error());
      port = *free;
    }
    auto pid = Spawn(Arguments(*binary, options, port));
    if (!pid) return Fail(pid.error());
    Front front(*pid, port);
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(front.pid_, &status, WNOHANG) == front.pid_) {
        front.pid_ = -1;  // ended: most likely its port was taken meanwhile
        break;
      }
      if (Accepts(port)) return front;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (front.pid_ > 0) return Fail("nghttpx did not start listening on 127.0.0.1:" +
                                    std::to_string(port));
  }
  return Fail("nghttpx could not listen on 127.0.0.1" +
              (options.port ? ":" + std::to_string(options.port) : std::string()));
}

Front::Front(Front&& other) noexcept : pid_(other.pid_), port_(other.port_) { other.pid_ = -1; }

Front::~Front() { Stop(); }

void Front::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace lmr::devserver
