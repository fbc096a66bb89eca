// lmr-devserver: the local stand-in of the Lumora service (kUsage below says how to run it).
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "authority.h"
#include "base64/base64.h"
#include "crypto/random.h"
#include "front.h"
#include "json/json.h"
#include "platform/platform.h"
#include "seed.h"
#include "service.h"
#include "store.h"

namespace lmr::devserver {
namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  lmr-devserver serve --db PATH [--port N] [--latency-ms N] "
    "[--https | --tls-cert FILE --tls-key FILE]\n"
    "  lmr-devserver seed --db PATH --email E --password P [--iterations N] [--name NAME] "
    "[--json]\n"
    "  lmr-devserver seed --db PATH --demo [--iterations N] [--json]\n"
    "  lmr-devserver seed --db PATH --account UUID --email E --password P [--json]\n"
    "  lmr-devserver seed --db PATH --email E [--password P] --items N [--vaults M]\n";

constexpr std::size_t kWorkers = 32;
// Behind the front each request in flight holds a connection of the front's, and so a worker:
// room for one client's streams, a second client and the test controls.
constexpr int kStreamsPerClient = 32;
constexpr std::size_t kWorkersBehindFront = 2 * kStreamsPerClient + 8;

// "--name value" or "--name=value" options; bare "--flag" maps to "true".
Result<std::map<std::string, std::string>> ParseOptions(const std::vector<std::string>& args,
                                                        const std::vector<std::string>& flags) {
  std::map<std::string, std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!a.starts_with("--")) return Fail("unexpected argument " + a);
    std::string name = a.substr(2);
    std::string value;
    if (std::size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    } else if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
      value = "true";
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return Fail("option --" + name + " needs a value");
    }
    out[name] = value;
  }
  return out;
}

// httplib listens with a backlog of 5, fixed in its shared library. The HTTPS front opens a
// connection for each request in flight, and a connection the full queue drops waits a second
// for the kernel's retry; so the service's listening socket, found by its port, gets a longer
// queue (listen() again only changes the backlog).
void WidenBacklog(int port) {
  constexpr int kBacklog = 128;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    const std::string name = entry.path().filename().string();
    std::from_chars(name.data(), name.data() + name.size(), fd);
    int accepting = 0;
    socklen_t len = sizeof accepting;
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) != 0 || !accepting) {
      continue;
    }
    sockaddr_in addr{};
    len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
        addr.sin_family == AF_INET && ntohs(addr.sin_port) == port) {
      ::listen(fd, kBacklog);
    }
  }
}

int Serve(const std::map<std::string, std::string>& opts) {
  auto db = opts.find("db");
  if (db == opts.end()) {
    std::cerr << "serve: --db is required\n" << kUsage;
    return 2;
  }
  int port = 0;
  std::int64_t latency_ms = 0;
  try {
    if (auto p = opts.find("port"); p != opts.end()) port = std::stoi(p->second);
    if (auto l = opts.find("latency-ms"); l != opts.end()) latency_ms = std::stoll(l->second);
  } catch (...) {
    std::cerr << "serve: --port and --latency-ms must be numbers\n";
    return 2;
  }
  if (latency_ms < 0) {
    std::cerr << "serve: --latency-ms must not be negative\n";
    return 2;
  }
  auto store = Store::Open(db->second);
  if (!store) {
    std::cerr << "serve: " << store.error().Message() << "\n";
    return 1;
  }
  auto cert = opts.find("tls-cert");
  auto key = opts.find("tls-key");
  if ((cert == opts.end()) != (key == opts.end())) {
    std::cerr << "serve: --tls-cert and --tls-key go together\n";
    return 2;
  }
  const bool https = opts.contains("https") || cert != opts.end();
  if (opts.contains("https") && cert != opts.end()) {
    std::cerr << "serve: --https makes its own certificate; give it or --tls-cert, not both\n";
    return 2;
  }
  // Over HTTPS, TLS and HTTP/2 are the front's; the service itself listens on a loopback port
  // of its own in plain HTTP/1.1, announced after the front's.
  std::optional<TlsFiles> tls;
  if (cert != opts.end()) {
    tls = TlsFiles{"", "", cert->second, key->second};
  } else if (https) {
    tls = TlsFilesFor(db->second);
    if (Status st = PrepareLocalTls(*tls); !st) {
      std::cerr << "serve: " << st.error().Message() << "\n";
      return 1;
    }
  }
  auto server = std::make_unique<httplib::Server>();
  // Each connection holds a worker for as long as it is kept alive, and a held answer
  // (--latency-ms) holds it too: enough workers that a client's parallel requests, and a few
  // clients at once, wait side by side rather than in line.
  const std::size_t workers = https ? kWorkersBehindFront : kWorkers;
  server->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  // Answers go out as written: with Nagle's algorithm on, the body of an answer whose headers
  // went first waits for the client's delayed acknowledgement (40 ms on Linux), a round trip
  // no hosted service costs.
  server->set_tcp_nodelay(true);
  Service service(std::move(*store), latency_ms);
  if (https) service.TrustForwardedFor();
  service.Install(*server);

  // SIGTERM and SIGINT are taken by one thread that stops the server; every other thread,
  // including httplib's workers started below, has them blocked.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const std::string host = "127.0.0.1";
  const int own_port = https ? 0 : port;
  int bound = own_port == 0 ? server->bind_to_any_port(host)
                            : (server->bind_to_port(host, own_port) ? own_port : -1);
  if (bound < 0) {
    std::cerr << "serve: cannot listen on " << host << ":" << port << "\n";
    return 1;
  }
  WidenBacklog(bound);
  std::optional<Front> front;
  int plain_port = 0;  // behind the front: the service's own plain listener
  if (https) {
    auto started = Front::Start({.port = port,
                                 .backend_port = bound,
                                 .cert = tls->cert,
                                 .key = tls->key,
                                 .backend_connections = kStreamsPerClient});
    if (!started) {
      std::cerr << "serve: " << started.error().Message() << "\n";
      return 1;
    }
    front.emplace(std::move(*started));
    plain_port = bound;
    bound = front->Port();
  }
  // The test controls answer only whoever can read this file: the test that started us.
  auto token_bytes = crypto::RandomBytes(32);
  if (!token_bytes) {
    std::cerr << "serve: " << token_bytes.error().Message() << "\n";
    return 1;
  }
  const std::string token = base64::RawURLEncode(*token_bytes);
  const std::string token_path = db->second + ".admin-token";
  if (Status st = platform::WriteFileAtomic(token_path, token + "\n", 0600); !st) {
    std::cerr << "serve: cannot write " << token_path << ": " << st.error().Message() << "\n";
    return 1;
  }
  service.AllowAdmin(host + ":" + std::to_string(bound), token);
  if (tls && !tls->authority_cert.empty()) {
    std::cerr << "HTTPS with HTTP/2; clients trust it with SSL_CERT_FILE=" << tls->authority_cert
              << "\n";
  }
  std::cout << "listening on " << host << ":" << bound << std::endl;
  // The same service in plain HTTP/1.1, for tests that compare the two on one state.
  if (plain_port) std::cout << "plain HTTP on " << host << ":" << plain_port << std::endl;

  std::atomic<bool> signalled = false, over = false;
  std::thread stopper([&server, &signalled, &over, stop_signals] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    signalled = true;
    // stop() does nothing until the server runs: a signal sent as soon as the line above was
    // read can come first (it does under an emulator), and would be lost.
    while (!server->is_running() && !over)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server->stop();
  });
  bool ok = server->listen_after_bind();
  over = true;
  // A server that ended by itself leaves the stopper waiting; wake it.
  if (!signalled) pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  if (front) front->Stop();
  return ok ? 0 : 1;
}

int Seed(const std::map<std::string, std::string>& opts) {
  auto get = [&](const char* name, std::string fallback = "") {
    auto it = opts.find(name);
    return it == opts.end() ? fallback : it->second;
  };
  if (get("db").empty()) {
    std::cerr << "seed: --db is required\n" << kUsage;
    return 2;
  }
  SeedRequest req;
  req.demo = get("demo") == "true";
  req.email = get("email", req.demo ? std::string(kDemoEmail) : "");
  req.password = get("password", req.demo ? std::string(kDemoPassword) : "");
  req.name = get("name", req.demo ? "Wendy Appleseed" : "");
  req.address = get("address", "");
  req.account = get("account", "");
  try {
    req.iterations = static_cast<std::uint32_t>(std::stoul(get("iterations", "100000")));
  } catch (...) {
    std::cerr << "seed: --iterations must be a number\n";
    return 2;
  }
  std::int64_t items = 0, vaults = 1;
  try {
    items = std::stoll(get("items", "0"));
    vaults = std::stoll(get("vaults", "1"));
  } catch (...) {
    std::cerr << "seed: --items and --vaults must be numbers\n";
    return 2;
  }
  // With --items and no --password, the items go to a person who exists already.
  const bool bulk_only = items > 0 && !req.demo && req.password.empty();
  if (req.email.empty() || (req.password.empty() && !bulk_only)) {
    std::cerr << "seed: --email and --password are required (or --demo)\n" << kUsage;
    return 2;
  }
  auto store = Store::Open(get("db"));
  if (!store) {
    std::cerr << "seed: " << store.error().Message() << "\n";
    return 1;
  }
  if (!bulk_only) {
    auto seeded = SeedAccount(*store, req);
    if (!seeded) {
      std::cerr << "seed: " << seeded.error().Message() << "\n";
      return 1;
    }
    if (get("json") == "true") {
      std::cout << json::Marshal(*seeded) << "\n";
    } else {
      std::cout << SeededText(*seeded);
    }
  }
  if (items > 0) {
    auto bulk = SeedItems(*store, req.email, vaults, items);
    if (!bulk) {
      std::cerr << "seed: " << bulk.error().Message() << "\n";
      return 1;
    }
    std::cerr << "seeded " << bulk->items << " items in " << bulk->vaults.size() << " vaults\n";
  }
  return 0;
}

}  // namespace
}  // namespace lmr::devserver

int main(int argc, char** argv) {
  using namespace lmr::devserver;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  std::string cmd = args.front();
  args.erase(args.begin());
  if (cmd == "serve") {
    auto opts = ParseOptions(args, {"https"});
    if (!opts) {
      std::cerr << "serve: " << opts.error().Message() << "\n" << kUsage;
      return 2;
    }
    return Serve(*opts);
  }
  if (cmd == "seed") {
    auto opts = ParseOptions(args, {"demo", "json"});
    if (!opts) {
      std::cerr << "seed: " << opts.error().Message() << "\n" << kUsage;
      return 2;
    }
    return Seed(*opts);
  }
  std::cerr << kUsage;
  return 2;
}
