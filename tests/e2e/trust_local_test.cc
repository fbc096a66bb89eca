// What lmr must not do to the user's own machine whatever a hostile service or a tampered file
// hands it: spend hours on a key derivation, run commands through the shell line it prints,
// steer the terminal with the text it shows, or leave the terminal without echo or a core file
// with keys behind when a signal ends it at the password prompt.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "harness.h"
#include "service.h"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::MatchesRegex;

// A lookup answer that names far more PBKDF2 iterations than any real account uses.
Json HugeIterationLookup() {
  return {{"status", "ok"},
          {"sessionID", "hostilesessionxxxxxxxxxxxx"},
          {"accountKeyFormat", "A3"},
          {"accountKeyUuid", "ABCDEF"},
          {"userAuth",
           {{"method", "SRPg-4096"},
            {"alg", "PBES2g-HS256"},
            {"iterations", 2000000000},
            {"salt", "AAAAAAAAAAAAAAAAAAAAAA"}}}};
}

class TrustLocalTest : public ::testing::Test {
 public:
  void SetUp() override {
    service_.emplace(sandbox_);
    ASSERT_TRUE(service_->ok()) << service_->error();
    token_ = service_->SignIn("dev");
    ASSERT_FALSE(token_.empty());
  }

  Service& svc() { return *service_; }
  std::string ConfigPath() const { return sandbox_.ConfigHome() + "/.lmr/config"; }
  std::string Witness() const { return sandbox_.Root() + "/pwned"; }

  // Every session file by name, without its time of last use, which a resume moves forward.
  std::map<std::string, Json> SessionFiles() const {
    std::map<std::string, Json> files;
    fs::path dir = fs::path(sandbox_.TmpDir()) / (std::to_string(::getuid()) + ".com.tarnwick.lmr");
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      auto j = Json::parse(ReadFileOrEmpty(e.path()));
      if (j.is_object()) j.erase("accessed");
      files[e.path().filename()] = j;
    }
    return files;
  }

  // A second account entry beside the first, as a tampered file would hold it, made the
  // latest one.
  void StoreAccount(const std::string& shorthand) {
    auto config = Json::parse(ReadFileOrEmpty(ConfigPath()));
    Json entry = config["accounts"][0];
    entry["shorthand"] = shorthand;
    config["accounts"] = {config["accounts"][0], entry};
    config["latest_signin"] = shorthand;
    std::ofstream(ConfigPath(), std::ios::trunc) << config.dump(1, '\t');
  }

  // `script` run by sh in the sandbox, with lmr as $LMR and the seeded account in $ADDR,
  // $EMAIL and $KEY.
  RunResult Shell(const std::string& script, const std::string& input) const {
    Invocation inv;
    inv.binary = "/bin/sh";
    inv.args = {"-c", script};
    inv.env = sandbox_.BaseEnv();
    inv.env["LMR"] = sandbox_.LmrForShell();
    inv.env["ADDR"] = service_->Address();
    inv.env["EMAIL"] = service_->Email();
    inv.env["KEY"] = service_->SecretKey();
    inv.env["LMR_SESSION_dev"] = token_;
    inv.stdin_data = input;
    inv.cwd = sandbox_.Root();
    return RunProgram(inv);
  }

  Sandbox sandbox_;
  std::optional<Service> service_;
  std::string token_;
};

// `text` as a regular expression that matches exactly it.
std::string Literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

struct LocalCase {
  std::string name;
  std::function<void(TrustLocalTest&)> setup;
  std::string script;  // runs lmr (see Shell)
  bool password_piped;
  std::string error;  // a regular expression for the error text after "(ERROR) "
  int lines = 1;      // the error message's lines
};

TEST_F(TrustLocalTest, HostileAnswersAndFilesEndInOneEscapedErrorAndChangeNothing) {
  // The output evaluated as the help of signin tells, its status kept.
  auto evaluated = [](const std::string& args) {
    return R"(out=$("$LMR" )" + args + R"(); st=$?; eval "$out"; exit $st)";
  };
  const std::string shorthand_rule = ": a shorthand may hold only ASCII letters, digits and _";
  const std::vector<LocalCase> cases = {
      {"a lookup naming two billion key-derivation iterations",
       [](TrustLocalTest& t) {
         Json inj = {{"method", "GET"},
                     {"path", "/api/v2/auth/"},
                     {"status", 200},
                     {"body", HugeIterationLookup().dump()}};
         ASSERT_EQ(t.svc().Admin("POST", "inject", inj).status, 200);
       },
       R"("$LMR" signin "$ADDR" "$EMAIL" "$KEY" --shorthand=other)", true,
       Literal("refusing PBKDF2 iteration count 2000000000: more than 10000000")},
      {"a shorthand that would end the evaluated assignment and run a command", nullptr,
       evaluated(R"(signin "$ADDR" "$EMAIL" "$KEY" '--shorthand=x;touch pwned;#')"), true,
       Literal("Invalid shorthand \"x;touch pwned;#\"" + shorthand_rule)},
      {"a sealed answer whose key id steers the terminal",
       [](TrustLocalTest& t) {
         Json sealed = {{"kid", "\x1b]0;owned\a\x1b[2J\rforged"},
                        {"enc", "A256GCM"},
                        {"iv", "AAAAAAAAAAAAAAAA"},
                        {"data", "AAAA"}};
         Json inj = {{"method", "GET"},
                     {"path", "/api/v1/account"},
                     {"status", 200},
                     {"body", sealed.dump()}};
         ASSERT_EQ(t.svc().Admin("POST", "inject", inj).status, 200);
       },
       R"("$LMR" get account)", false,
       Literal(
           R"(Attempting to decrypt message with KID \x1b]0;owned\x07\x1b[2J\rforged using KID )") +
           "[a-z0-9]{26}" + Literal(". Client used wrong Key.")},
      {"a stored shorthand that would run a command when printed",
       [](TrustLocalTest& t) { t.StoreAccount("a$(touch pwned)"); }, evaluated("signin"), true,
       Literal("Invalid shorthand \"a$(touch pwned)\"" + shorthand_rule)},
      {"a stored shorthand that steers the terminal in the list of accounts",
       [](TrustLocalTest& t) { t.StoreAccount("bad\x1b[2J\x1b]0;owned\a"); },
       R"("$LMR" signin nosuch)", false,
       Literal("Account not found: nosuch\n\n   Accounts on this device:\n   \n      1. dev\n"
               "      2. bad\\x1b[2J\\x1b]0;owned\\x07\n   \n"
               "To sign in to an account above: lmr signin <subdomain>\n"
               "To sign in to another account:  lmr signin --help"),
       9},
  };

  for (const LocalCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.setup) c.setup(*this);
    if (HasFatalFailure()) return;
    const std::string config = ReadFileOrEmpty(ConfigPath());
    const auto sessions = SessionFiles();
    ASSERT_FALSE(config.empty());
    ASSERT_EQ(sessions.size(), 1u);
    svc().Admin("DELETE", "log");

    RunResult r = Shell(c.script, c.password_piped ? svc().Password() + "\n" : "");
    svc().Admin("POST", "inject", {{"times", 0}});

    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.lines) << r.err;
    EXPECT_THAT(r.err, MatchesRegex(kErrorLine + c.error + "\n")) << r.err;
    for (char ch : r.err) {
      EXPECT_FALSE((static_cast<unsigned char>(ch) < 0x20 && ch != '\n') || ch == 0x7f)
          << "raw control character " << static_cast<int>(ch);
    }
    EXPECT_FALSE(fs::exists(Witness())) << "the evaluated output ran a command";
    EXPECT_EQ(ReadFileOrEmpty(ConfigPath()), config);
    EXPECT_EQ(SessionFiles(), sessions);
  }
}

TEST_F(TrustLocalTest, AHugeIterationCountIsRefusedOnTheLookupAnswerAlone) {
  Json inj = {{"method", "GET"},
              {"path", "/api/v2/auth/"},
              {"status", 200},
              {"body", HugeIterationLookup().dump()}};
  ASSERT_EQ(svc().Admin("POST", "inject", inj).status, 200);
  svc().Admin("DELETE", "log");
  RunResult r = svc().Lmr({"signin", "dev"}, {}, svc().Password() + "\n");
  EXPECT_EQ(r.status, 1) << r.err;
  // No SRP exchange and no other request follows the lookup.
  std::vector<std::string> paths = svc().RequestPaths();
  ASSERT_EQ(paths.size(), 1u) << ::testing::PrintToString(paths);
  EXPECT_THAT(paths[0], ::testing::StartsWith("GET /api/v2/auth/"));
}

// How a run at the password prompt on a terminal ended.
struct PromptRun {
  bool prompted = false;      // the prompt appeared and echo was switched off
  std::string core_limits;    // the "Max core file size" line while it waited
  int signal = 0;             // the signal that ended it, 0 when it exited
  bool echo_after = false;    // echo on the terminal once it ended
  std::string out, err;       // its standard output and standard error
};

// `lmr signin dev` (or lmr with `args`) on a fresh pseudo-terminal: waits for the password
// prompt, reads the process's core-file limit, then calls `interrupt` with the terminal and the
// process.
PromptRun InterruptAtPasswordPrompt(const Sandbox& sandbox,
                                    const std::function<void(int, pid_t)>& interrupt,
                                    std::vector<std::string> args = {"signin", "dev"}) {
  PromptRun run;
  args = CommandLine(LMR_BINARY, args);
  std::vector<std::string> env;
  for (const auto& [k, v] : sandbox.BaseEnv()) env.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  for (auto& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const std::string out_path = sandbox.Root() + "/prompt.out";
  const std::string err_path = sandbox.Root() + "/prompt.err";
  int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out_fd < 0 || err_fd < 0) return run;

  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_fd);
  ::close(err_fd);
  if (pid < 0) return run;
  // The terminal side, held open so its settings can be read after the process ends.
  int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);

  std::string screen;
  auto echo_on = [&] {
    termios t{};
    return ::tcgetattr(slave, &t) == 0 && (t.c_lflag & ECHO) != 0;
  };
  // Bounded: a run that never prompts ends the wait after a minute.
  for (int i = 0; i < 600 && !run.prompted; ++i) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char buf[512];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) screen.append(buf, static_cast<std::size_t>(n));
    }
    run.prompted = screen.find("Enter the password for") != std::string::npos && !echo_on();
  }
  std::istringstream limits(ReadFileOrEmpty("/proc/" + std::to_string(pid) + "/limits"));
  for (std::string line; std::getline(limits, line);) {
    if (line.starts_with("Max core file size")) run.core_limits = line;
  }
  if (run.prompted) interrupt(master, pid);

  int status = 0;
  for (int i = 0; i < 600 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) {
    if (i == 599) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.echo_after = echo_on();
  ::close(slave);
  ::close(master);
  run.out = ReadFileOrEmpty(out_path);
  run.err = ReadFileOrEmpty(err_path);
  return run;
}

TEST_F(TrustLocalTest, ASignalAtThePasswordPromptLeavesEchoOnAndNoCoreFile) {
  struct Interrupt {
    std::string name;
    int signal;
    std::function<void(int, pid_t)> send;
  };
  const std::vector<Interrupt> interrupts = {
      {"Ctrl-C typed", SIGINT, [](int master, pid_t) { ASSERT_EQ(::write(master, "\x03", 1), 1); }},
      {"SIGTERM", SIGTERM, [](int, pid_t pid) { ::kill(pid, SIGTERM); }},
      {"SIGHUP", SIGHUP, [](int, pid_t pid) { ::kill(pid, SIGHUP); }},
  };
  const std::string config = ReadFileOrEmpty(ConfigPath());
  const auto sessions = SessionFiles();
  for (const Interrupt& in : interrupts) {
    SCOPED_TRACE(in.name);
    PromptRun run = InterruptAtPasswordPrompt(sandbox_, in.send);
    ASSERT_TRUE(run.prompted);
    EXPECT_THAT(run.core_limits, MatchesRegex("Max core file size +0 +0 +bytes *"));
    EXPECT_EQ(run.signal, in.signal);
    EXPECT_TRUE(run.echo_after);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFileOrEmpty(ConfigPath()), config);
    EXPECT_EQ(SessionFiles(), sessions);
  }
}

TEST_F(TrustLocalTest, TheSecretKeyIsGoneFromTheProcessListAtThePasswordPrompt) {
  // The process list of an emulated program is the emulator's own command line, which the
  // program never sees: there is nothing of its own for it to overwrite.
  if (Emulated()) GTEST_SKIP() << "the process list shows the emulator's arguments";
  std::string cmdline;
  PromptRun run = InterruptAtPasswordPrompt(
      sandbox_,
      [&](int master, pid_t pid) {
        cmdline = ReadFileOrEmpty("/proc/" + std::to_string(pid) + "/cmdline");
        const std::string typed = svc().Password() + "\n";
        ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
      },
      {"signin", svc().Address(), svc().Email(), svc().SecretKey(), "--shorthand=again"});
  ASSERT_TRUE(run.prompted) << run.err;
  // The list is lmr's own, with the address and e-mail address as given, and no Secret Key.
  EXPECT_NE(cmdline.find(std::string("signin\0", 7) + svc().Address()), std::string::npos)
      << cmdline;
  EXPECT_NE(cmdline.find(svc().Email()), std::string::npos);
  EXPECT_EQ(cmdline.find(svc().SecretKey()), std::string::npos) << cmdline;
  // What was taken out of the list still signs in.
  EXPECT_EQ(run.signal, 0);
  EXPECT_THAT(run.out, ::testing::StartsWith("export LMR_SESSION_again=\"")) << run.err;
}

TEST_F(TrustLocalTest, CreateDocumentReadsOnlyARegularFileOfAnAllowedSize) {
  const fs::path dir = sandbox_.Root();
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  // Four GiB that take no room on disk: the size alone refuses it.
  {
    std::ofstream(dir / "big.bin").close();
    fs::resize_file(dir / "big.bin", std::uint64_t{4} << 30);
  }
  struct LocalCase {
    std::string path;
    std::string error;
  };
  const std::vector<LocalCase> cases = {
      {"/dev/zero", "read /dev/zero: not a regular file"},
      {(dir / "fifo").string(), Literal("read " + (dir / "fifo").string()) + ": not a regular file"},
      {(dir / "folder").string(),
       Literal("read " + (dir / "folder").string()) + ": not a regular file"},
      {(dir / "big.bin").string(),
       "Document big\\.bin is too large: documents must be smaller than 4 GiB"},
  };
  // The footprint of a run that reads nothing: a path that does not exist. Measured rather than
  // fixed, so that a build with sanitizers, which costs more from the start, is held to the same
  // margin.
  const RunResult none =
      svc().Lmr({"create", "document", (dir / "missing").string()}, {{"LMR_SESSION_dev", token_}});
  ASSERT_EQ(none.status, 1) << none.err;
  for (const LocalCase& c : cases) {
    SCOPED_TRACE(c.path);
    svc().Admin("DELETE", "log");
    RunResult r = svc().Lmr({"create", "document", c.path}, {{"LMR_SESSION_dev", token_}});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_THAT(r.err, MatchesRegex(kErrorLine + c.error + "\n")) << r.err;
    // Refused before anything was asked of the service, let alone uploaded.
    const std::vector<std::string> requests = svc().RequestPaths();
    EXPECT_TRUE(requests.empty()) << ::testing::PrintToString(requests);
    EXPECT_LT(r.max_rss_kib, none.max_rss_kib + 16384) << "peak memory in KiB";
    std::printf("create document %s: peak memory %ld KiB (a missing file: %ld KiB)\n",
                c.path.c_str(), r.max_rss_kib, none.max_rss_kib);
  }
}

// A folder's name is text from outside too. The hook that `-autocomplete-install` writes runs
// lmr from wherever it lies, and each shell reads the path in it twice: with the start file, and
// at every TAB. From folders named like commands, a TAB on `lmr ` still lists lmr's commands in
// bash, zsh and fish, nothing the names spell ever runs, and uninstall takes the hook out whole.
TEST(TrustCompletionTest, AFolderNamedLikeACommandOnlyEverRunsLmr) {
  // The shells start lmr by its path, as the kernel runs programs (see the zsh test).
  if (Emulated() && !KernelStarts(LMR_BINARY)) {
    GTEST_SKIP() << "the kernel does not start " << LMR_BINARY << " itself";
  }
  Sandbox sandbox;
  struct Shell {
    std::string program;
    std::string typed;  // before the tab the helper types: bash lists candidates at the second
    std::string term;   // fish shows its list of candidates only on a terminal that can draw it
  };
  const std::vector<Shell> shells = {{"/bin/bash", "lmr \t", "dumb"},
                                     {"/usr/bin/zsh", "lmr ", "dumb"},
                                     {"/usr/bin/fish", "lmr ", "xterm"}};
  for (const Shell& shell : shells) {
    ASSERT_TRUE(fs::exists(shell.program)) << shell.program << " is not installed";
  }
  const std::vector<std::string> folders = {
      "dl $(touch PWNED)",
      "it's my  \"tools\" `touch PWNED` *",
      "a\\back\tslash\nand a line; touch PWNED",
  };
  const std::string bashrc = sandbox.Home() + "/.bashrc", zshrc = sandbox.Home() + "/.zshrc";
  const std::string config_fish = sandbox.ConfigHome() + "/fish/config.fish";
  fs::create_directories(sandbox.ConfigHome() + "/fish");
  // Without this folder fish's first start sets off a build of completions from every manual page.
  fs::create_directories(sandbox.Home() + "/.local/share/fish/generated_completions");
  const std::string type_tab = std::string(LMR_E2E_DIR) + "/zsh_type_tab.zsh";

  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    std::ofstream(bashrc, std::ios::trunc).close();
    std::ofstream(zshrc, std::ios::trunc).close();
    fs::remove(config_fish);
    const fs::path dir = fs::path(sandbox.Root()) / folder;
    fs::create_directories(dir);
    std::error_code ec;
    fs::create_hard_link(LMR_BINARY, dir / "lmr", ec);
    if (ec) fs::copy_file(LMR_BINARY, dir / "lmr");
    Invocation lmr;
    lmr.binary = (dir / "lmr").string();
    lmr.args = {"-autocomplete-install"};
    lmr.env = sandbox.BaseEnv();
    lmr.cwd = dir.string();
    RunResult install = RunProgram(lmr);
    ASSERT_EQ(install.status, 0) << install.err;

    for (const Shell& shell : shells) {
      SCOPED_TRACE(shell.program);
      Invocation type;
      type.binary = "/usr/bin/zsh";
      type.args = {"-f", type_tab, shell.program, shell.typed, "reactivate"};
      type.env = sandbox.BaseEnv();
      type.env["TERM"] = shell.term;
      type.env["PS1"] = "> ";
      type.cwd = sandbox.Root();
      RunResult typed = RunProgram(type);
      EXPECT_EQ(typed.status, 0);
      for (const char* command : {"reactivate", "signin", "update"}) {
        EXPECT_THAT(typed.out, ::testing::HasSubstr(command)) << typed.out;
      }
    }

    lmr.args = {"-autocomplete-uninstall"};
    RunResult uninstall = RunProgram(lmr);
    EXPECT_EQ(uninstall.status, 0) << uninstall.err;
    EXPECT_EQ(ReadFileOrEmpty(bashrc), "");
    EXPECT_EQ(ReadFileOrEmpty(zshrc), "");
    EXPECT_EQ(ReadFileOrEmpty(config_fish), "");
  }
  // The shells ran in the sandbox, lmr in each folder.
  for (const auto& e : fs::recursive_directory_iterator(sandbox.Root())) {
    EXPECT_NE(e.path().filename().string(), "PWNED") << e.path();
  }
}

}  // namespace
}  // namespace lmr::e2e
