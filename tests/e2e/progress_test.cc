// Progress of long document transfers: on a terminal, one line on standard error redrawn in
// place and cleared at the end; anywhere else, or with logging off, nothing; standard output
// always exactly the document.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "front.h"
#include "harness.h"
#include "service.h"

namespace lmr::e2e {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;

struct TerminalRun {
  int status = -1;
  std::string out;       // standard output, a pipe
  std::string terminal;  // what reached the terminal that standard error is
};

// Runs lmr with standard error on a new pseudo-terminal and standard output on a pipe.
TerminalRun RunWithTerminalStderr(const std::vector<std::string>& args, const Env& env) {
  TerminalRun run;
  int master = -1, slave = -1, out[2];
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || ::pipe(out) != 0) return run;
  int null_in = ::open("/dev/null", O_RDONLY);
  std::vector<std::string> argv_s = CommandLine(LMR_BINARY, args);
  std::vector<std::string> env_s;
  for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, null_in, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, slave, 2);
  posix_spawn_file_actions_addclose(&actions, master);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(slave);
  ::close(null_in);
  if (rc != 0) {
    ::close(out[0]);
    ::close(master);
    return run;
  }
  // Reads both until standard output ends and the child is gone, then what the terminal still
  // holds (a read fails with EIO once nothing holds the terminal's other end).
  char buf[65536];
  bool out_open = true;
  while (out_open) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {master, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) break;
    if (fds[0].revents) {
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n > 0) {
        run.out.append(buf, static_cast<std::size_t>(n));
      } else {
        out_open = false;
      }
    }
    if (fds[1].revents & POLLIN) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) run.terminal.append(buf, static_cast<std::size_t>(n));
    }
  }
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  run.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  for (;;) {
    pollfd fd = {master, POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0 || !(fd.revents & POLLIN)) break;
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    run.terminal.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  ::close(master);
  return run;
}

TEST(Progress, ALongDownloadShowsOneLineOnATerminalOnly) {
  Sandbox sandbox;
  Service::Options options;
  options.demo = true;  // an account with a personal vault to hold the document
  Service service(sandbox, options);
  ASSERT_TRUE(service.ok()) << service.error();
  Front front(service.Port());
  front.Start();
  const std::string token = SignInThrough(service, front, "dev");
  ASSERT_FALSE(token.empty());
  const Env session = {{"LMR_SESSION_dev", token}};

  // Two MiB that do not compress.
  std::string contents;
  std::uint32_t x = 2463534242u;
  for (std::size_t i = 0; i < (2u << 20); ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    contents.push_back(static_cast<char>(x));
  }
  const std::string path = sandbox.TmpDir() + "/scan.bin";
  std::ofstream(path, std::ios::binary) << contents;
  RunResult created = service.Lmr({"create", "document", path, "--title=Scan"}, session);
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_EQ(created.err, "");  // standard error is no terminal here

  // The stored file comes back in pieces over about two seconds.
  front.Spoil("/api/v2/file/*", [&front](const httplib::Request& req, httplib::Response& res) {
    front.PassOn(req, res);
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    res.set_content_provider(
        body->size(), "application/octet-stream",
        [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          std::this_thread::sleep_for(std::chrono::milliseconds(70));
          std::size_t n = std::min<std::size_t>(length, body->size() / 25 + 1);
          return sink.write(body->data() + offset, n);
        });
  });

  Env env = sandbox.BaseEnv();
  env.insert(session.begin(), session.end());
  TerminalRun shown = RunWithTerminalStderr({"get", "document", "Scan"}, env);
  EXPECT_EQ(shown.status, 0) << shown.terminal;
  EXPECT_TRUE(shown.out == contents) << shown.out.size() << " bytes on standard output";
  // Redrawn in place: several lines over one another, each with the bytes, the total and the
  // rate, and at the end a cleared line with the cursor at its start.
  EXPECT_THAT(shown.terminal,
              ContainsRegex("\r[0-9.]+ MiB of 2\\.0 MiB, [0-9.]+ [KM]iB/s\x1b\\[K\r"));
  EXPECT_TRUE(shown.terminal.ends_with("\r\x1b[K")) << ::testing::PrintToString(shown.terminal);
  EXPECT_EQ(shown.terminal.find('\n'), std::string::npos);

  // With logging off, or standard error not a terminal: nothing there, the same bytes out.
  TerminalRun quiet = RunWithTerminalStderr({"get", "document", "Scan", "--log-level=0"}, env);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.terminal, "");
  EXPECT_TRUE(quiet.out == contents);
  RunResult piped = service.Lmr({"get", "document", "Scan"}, session);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_TRUE(piped.out == contents);
}

}  // namespace
}  // namespace lmr::e2e
