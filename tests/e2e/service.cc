/*
 * Runs a lmr-devserver process for a test and gives the test its ways of reaching it: libcurl
 * requests, piped lmr runs and prompt-driven lmr runs. The constructor seeds a database, starts
 * the service, reads the port it announces and then its admin token; the first step that fails
 * leaves a message in error_ and ends the sequence. Addresses, keys and tokens gathered on the way
 * are kept as members that the const helpers only read. SignIn goes through Lmr, and RequestPaths
 * goes through Admin and Http, while AddPerson runs the seeder again on the same database file.
 */
#include "service.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace lmr::e2e {

std::size_t Collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  // libcurl aborts the transfer when the callback reports fewer bytes than it was given.
  return size * n;
}

namespace {

void WriteAllFd(int fd, std::string_view data) {
  while (!data.empty()) {
    // A pipe may take only part of the data, so what was accepted is cut off and the rest is tried
    // again.
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// The status stays 0 when the transfer itself fails. An HTTP error such as 500 is a completed
// transfer and comes back as its own number.
HttpAnswer Http(const std::string& method, const std::string& url,
                const std::optional<std::string>& body, const std::vector<std::string>& extra,
                const std::string& ca_file) {
  HttpAnswer a;
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  for (const std::string& h : extra) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // This changes only the method word; whether a body is sent is decided by the POSTFIELDS options
  // below.
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.body);
  if (!ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  std::string payload = body.value_or("");
  if (body || method != "GET") {
    // The service's HTTP library waits for a body unless told its length.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
    // libcurl keeps this pointer and does not copy the text, so payload has to live until the
    // transfer is over.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
  }
  // A service that stops answering fails the test (status 0) rather than hanging it.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(kRunLimit.count()));
  if (CURLcode rc = curl_easy_perform(curl); rc == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
  } else if (rc == CURLE_OPERATION_TIMEDOUT) {
    std::fprintf(stderr, "(harness) %s %s: %s\n", method.c_str(), url.c_str(),
                 curl_easy_strerror(rc));
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return a;
}

// Only a reference to the sandbox is kept, so the sandbox must outlive this object.
Service::Service(const Sandbox& sandbox, Options options)
    : sandbox_(sandbox), options_(std::move(options)), db_(sandbox.Root() + "/service.db") {
  Invocation seed;
  seed.binary = LMR_DEVSERVER_BINARY;
  seed.args = {"seed",
               "--db",
               db_,
               "--email",
               options_.email,
               "--password",
               options_.password,
               "--iterations",
               std::to_string(options_.iterations),
               "--json"};
  if (options_.demo) seed.args.push_back("--demo");
  seed.env = sandbox_.BaseEnv();
  RunResult seeded = RunProgram(seed);
  if (seeded.status != 0) {
    error_ = "seed failed: " + seeded.err;
    return;
  }
  auto info = Json::parse(seeded.out);
  if (!info.is_object()) {
    error_ = "seed printed no JSON: " + seeded.out;
    return;
  }
  secret_key_ = info.value("secretKey", "");
  user_uuid_ = info.value("userUuid", "");
  account_uuid_ = info.value("accountUuid", "");

  // Port 0 lets the system pick a free port, which is why the port has to be read from the
  // service's output below.
  std::vector<std::string> serve = {"serve",        "--db", db_, "--port", "0",
                                    "--latency-ms", std::to_string(options_.latency_ms)};
  if (options_.https) serve.push_back("--https");
  auto started = Process::Start(LMR_DEVSERVER_BINARY, serve, sandbox_.BaseEnv(),
                                sandbox_.Root() + "/service.log");
  if (!started) {
    error_ = "the service did not start";
    return;
  }
  server_.emplace(std::move(*started));
  const std::string prefix = "listening on 127.0.0.1:";
  std::string line = server_->ReadLine().value_or("");
  if (!line.starts_with(prefix)) {
    error_ = "unexpected first line of the service: " + line;
    return;
  }
  port_ = line.substr(prefix.size());
  address_ = (options_.https ? "https://127.0.0.1:" : "http://127.0.0.1:") + port_;
  if (options_.https) {
    const std::string plain = "plain HTTP on ";
    line = server_->ReadLine().value_or("");
    if (!line.starts_with(plain)) {
      error_ = "the service named no plain listener: " + line;
      return;
    }
    plain_address_ = "http://" + line.substr(plain.size());
    // A non-empty authority_file_ is what makes the lmr runs set SSL_CERT_FILE and Admin pass a
    // trust anchor.
    authority_file_ = db_ + ".ca.pem";
  }
  admin_token_ = ReadFileOrEmpty(db_ + ".admin-token");
  while (!admin_token_.empty() && admin_token_.back() == '\n') admin_token_.pop_back();
  if (admin_token_.empty()) error_ = "the service wrote no admin token";
}

Service::~Service() {
  // It ends cleanly on SIGTERM; anything else (killed when stuck, say) fails the test.
  if (server_) {
    // A non-fatal check is needed, as gtest's ASSERT macros cannot be used in a destructor.
    EXPECT_EQ(server_->Stop(), 0) << "the service did not end cleanly";
  }
}

RunResult Service::Lmr(std::vector<std::string> args, const Env& extra,
                       std::optional<std::string> input) const {
  Invocation inv;
  inv.binary = LMR_BINARY;
  inv.args = std::move(args);
  inv.env = sandbox_.BaseEnv();
  // Set before `extra` is applied, so a test can still override it.
  if (!authority_file_.empty()) inv.env["SSL_CERT_FILE"] = authority_file_;
  for (const auto& [k, v] : extra) inv.env[k] = v;
  inv.stdin_data = std::move(input);
  return RunProgram(inv);
}

// One thread polls both output pipes, so lmr cannot block on a full pipe while the other is being
// read. If a pipe or the process cannot be created, the result is returned as it was initialised.
RunResult Service::LmrInteractive(std::vector<std::string> args, const std::vector<Reply>& replies,
                                  const Env& extra) const {
  RunResult result;
  Env env = sandbox_.BaseEnv();
  if (!authority_file_.empty()) env["SSL_CERT_FILE"] = authority_file_;
  for (const auto& [k, v] : extra) env[k] = v;
  std::vector<std::string> argv_s = CommandLine(LMR_BINARY, args);
  std::vector<std::string> env_s;
  for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
  auto argv = CStrings(argv_s);
  auto envp = CStrings(env_s);

  int in[2], out[2], err[2];
  // Close-on-exec keeps the original pipe ends out of the child; the dup2 copies on 0, 1 and 2
  // stay open. If the child inherited in[1], closing it here would not end its input.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  // The child's pipe ends are closed here next: while this process held out[1] or err[1], the
  // reads below would never reach end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    return result;
  }

  std::size_t next = 0;  // the next reply to give
  // Offset in result.err just past the last answered prompt, so a menu printed again is matched at
  // its new appearance.
  std::size_t searched = 0;
  int in_fd = in[1];
  if (replies.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    // Answer each prompt once it has appeared after the previous one (an empty prompt at once).
    while (in_fd >= 0 && next < replies.size()) {
      std::size_t at = result.err.find(replies[next].prompt, searched);
      if (at == std::string::npos) break;
      searched = at + replies[next].prompt.size();
      // The answer is computed only now, so a reply can fetch a one-time code at the moment it is
      // asked for.
      WriteAllFd(in_fd, replies[next].answer() + "\n");
      if (++next == replies.size()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
    // poll skips a negative descriptor and reports no events for it, so a closed stream drops out.
    pollfd fds[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
    int ready = ::poll(fds, 2, MsLeft(deadline));
    if (ready == 0) result.err += KillStuckRun(pid, LMR_BINARY, args);
    if (ready <= 0) break;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      bool& open = i == 0 ? out_open : err_open;
      // Any event leads to a read, since a hang-up without POLLIN must also reach the end-of-file
      // branch.
      if (!open || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        open = false;
        continue;
      }
      (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
    }
  }
  // Replies may be left over when a prompt never came. Closing the pipe before the wait gives a
  // child that still reads its end of input.
  if (in_fd >= 0) ::close(in_fd);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal is reported as a shell does it: SIGKILL (9) gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string Service::SignIn(const std::string& shorthand) const {
  return SignIn(shorthand, Person{options_.email, secret_key_, user_uuid_});
}

Service::Person Service::AddPerson(const std::string& email, const std::string& name) const {
  Invocation seed;
  seed.binary = LMR_DEVSERVER_BINARY;
  // With --account the person joins the account that the constructor seeded.
  seed.args = {"seed",       "--db",       db_,
               "--account",  account_uuid_, "--email",
               email,        "--name",     name,
               "--password", options_.password,
               "--iterations", std::to_string(options_.iterations), "--json"};
  seed.env = sandbox_.BaseEnv();
  RunResult seeded = RunProgram(seed);
  auto info = Json::parse(seeded.out);
  if (seeded.status != 0 || !info.is_object()) {
    ADD_FAILURE() << "seeding " << email << " failed: " << seeded.err;
    return {};
  }
  return Person{email, info.value("secretKey", ""), info.value("userUuid", "")};
}

std::string Service::SignIn(const std::string& shorthand, const Person& person) const {
  RunResult r = Lmr(
      {"signin", address_, person.email, person.secret_key, "--output=raw",
       "--shorthand=" + shorthand},
      {}, options_.password + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // A raw token is 43 characters and a newline, 44 bytes together; the newline is cut off below.
  if (r.status != 0 || r.out.size() != 44) {
    ADD_FAILURE() << "no session token: " << r.out;
    return "";
  }
  return r.out.substr(0, 43);
}

HttpAnswer Service::Admin(const std::string& method, const std::string& path,
                          const Json& body) const {
  std::optional<std::string> payload;
  // A null body, the default, means no payload; Http then sends a GET without a body and other
  // methods with an empty one.
  if (!body.is_null()) payload = body.dump();
  return Http(method, address_ + "/__admin/" + path, payload,
              {"Authorization: Bearer " + admin_token_}, authority_file_);
}

std::vector<std::string> Service::RequestPaths() const {
  std::vector<std::string> paths;
  Json log = Admin("GET", "log").Json();
  if (!log.is_array()) return paths;
  for (const auto& entry : log)
    paths.push_back(entry.value("method", "") + " " + entry.value("path", ""));
  return paths;
}

}  // namespace lmr::e2e
