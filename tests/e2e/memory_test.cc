// What lmr leaves in its own memory when it ends: after reading an item, no copy of its password
// or one-time-password secret; after a sign-in, none of the Secret Key. The memory is read at the
// last moment of the process, stopped by a tracer as it exits (PTRACE_EVENT_EXIT, before the
// kernel lets go of its pages), every readable mapping whole: heap, stack, anonymous memory and
// the program's own data, including pages kept out of core dumps.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <thread>

#include "harness.h"
#include "service.h"

namespace lmr::e2e {
namespace {

constexpr const char* kDemoOwner = "wendy.appleseed@lumora.test";
// The demo's GitHub login: its password, and the secret of its one-time-password URL, as text
// and as the key bytes it decodes to.
constexpr const char* kGitHubPassword = "n8#Kq2!vLr7pX";
constexpr const char* kGitHubTOTPSecret = "JBSWY3DPEHPK3PXP";
const std::string kGitHubTOTPKey("Hello!\xde\xad\xbe\xef", 10);

struct Mapping {
  std::string name;  // the path, "[heap]", "[stack]", or "" for anonymous memory
  std::uint64_t start = 0;
  std::string flags;  // VmFlags of /proc/<pid>/smaps ("dd": left out of core dumps)
  std::string bytes;
};

// A run of lmr and its memory as it was when the process exited.
struct ExitImage {
  RunResult run;
  std::string unreadable;  // why the memory could not be read; empty when it was
  std::vector<Mapping> mappings;

  // Where `secret` occurs in the image, one "name+offset in ..." per copy. Copies in UTF-16 (as
  // text libraries hold text) count too, and so do copies without their first byte: that is
  // what moving a short std::string leaves in the one it was moved from.
  std::vector<std::string> Copies(std::string_view secret) const {
    std::vector<std::string> where;
    const std::string tail(secret.substr(1));
    std::string wide;
    for (char c : tail) wide += {c, '\0'};
    for (const std::string& needle : {tail, wide}) Find(needle, where);
    return where;
  }

 private:
  void Find(std::string_view needle, std::vector<std::string>& where) const {
    for (const Mapping& m : mappings) {
      std::string_view hay = m.bytes;
      for (std::size_t at = hay.find(needle); at != std::string_view::npos;
           at = hay.find(needle, at + needle.size())) {
        std::ostringstream place;
        place << (m.name.empty() ? "anonymous" : m.name) << "@0x" << std::hex << m.start << "+0x"
              << at << " in \"";
        // What is around it tells which copy it is.
        std::size_t from = at < 40 ? 0 : at - 40;
        for (char c : hay.substr(from, needle.size() + 80)) {
          if (c >= 0x20 && c < 0x7f && c != '\\') {
            place << c;
          } else {
            place << "\\x" << std::setw(2) << std::setfill('0')
                  << static_cast<unsigned>(static_cast<unsigned char>(c));
          }
        }
        place << '"';
        where.push_back(place.str());
      }
    }
  }
};

// The mappings of a stopped process: address ranges from smaps (with their VmFlags), contents
// from /proc/<pid>/mem. Mappings the kernel does not let a reader have ([vvar]) stay empty.
std::string ReadMemory(pid_t pid, std::vector<Mapping>& out) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream smaps(proc + "/smaps");
  int mem = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (!smaps || mem < 0) {
    if (mem >= 0) ::close(mem);
    return "cannot open " + proc + "/mem: " + std::strerror(errno);
  }
  struct Range {
    std::uint64_t start, end;
    bool readable;
  };
  std::vector<Range> ranges;
  for (std::string line; std::getline(smaps, line);) {
    if (line.starts_with("VmFlags:")) {
      if (!out.empty()) out.back().flags = line.substr(8);
      continue;
    }
    std::istringstream fields(line);
    std::string range, perms, offset, dev, inode, name;
    if (!(fields >> range >> perms >> offset >> dev >> inode)) continue;
    auto dash = range.find('-');
    if (dash == std::string::npos || perms.size() != 4) continue;  // a "Key: value" line
    std::getline(fields >> std::ws, name);
    Mapping m;
    m.name = name;
    m.start = std::stoull(range.substr(0, dash), nullptr, 16);
    ranges.push_back({m.start, std::stoull(range.substr(dash + 1), nullptr, 16), perms[0] == 'r'});
    out.push_back(std::move(m));
  }
  bool read_any = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!ranges[i].readable || out[i].name == "[vvar]" || out[i].name == "[vsyscall]") continue;
    std::string& bytes = out[i].bytes;
    bytes.resize(ranges[i].end - ranges[i].start);
    ssize_t n = ::pread(mem, bytes.data(), bytes.size(), static_cast<off_t>(ranges[i].start));
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    read_any = read_any || n > 0;
  }
  int err = errno;
  ::close(mem);
  if (!read_any) return "cannot read " + proc + "/mem: " + std::strerror(err);
  return "";
}

// Runs lmr to its end under a tracer and takes its memory image at exit. Standard output and
// error go to files of the sandbox; `input` is piped.
ExitImage RunToExit(const Sandbox& sandbox, std::vector<std::string> args, const Env& env,
                    const std::string& input = "") {
  ExitImage image;
  const std::string out_path = sandbox.Root() + "/traced.out";
  const std::string err_path = sandbox.Root() + "/traced.err";
  std::vector<std::string> argv_s{LMR_BINARY};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<std::string> env_s;
  for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
  std::vector<char*> argv = CStrings(argv_s);
  std::vector<char*> envp = CStrings(env_s);

  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) {
    image.unreadable = "pipe failed";
    return image;
  }
  if (::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    image.unreadable = "cannot fill the input pipe";
  }
  ::close(in[1]);
  int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out_fd);
  ::close(err_fd);
  if (pid < 0) {
    image.unreadable = "fork failed";
    return image;
  }

  // Stopped at the exec first; then at every signal (passed on) and at the exit.
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  bool options_set = false, taken = false;
  int status = 0;
  for (;;) {
    pid_t got = ::waitpid(pid, &status, WNOHANG | __WALL);
    if (got == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        image.run.err += KillStuckRun(pid, LMR_BINARY, args);
        ::waitpid(pid, &status, __WALL);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if (got < 0 || WIFEXITED(status) || WIFSIGNALED(status)) break;
    int deliver = 0;
    if (!options_set) {
      // Killed with the tracer, so a failed test leaves nothing stopped behind.
      ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
      options_set = true;
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      if (!taken) {
        std::string why = ReadMemory(pid, image.mappings);
        if (image.unreadable.empty()) image.unreadable = why;
        taken = true;
      }
    } else {
      deliver = WSTOPSIG(status);
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, deliver);
  }
  image.run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  image.run.out = ReadFileOrEmpty(out_path);
  image.run.err += ReadFileOrEmpty(err_path);
  if (!taken && image.unreadable.empty()) image.unreadable = "the exit was never seen";
  return image;
}

class MemoryAtExitTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    sandbox_ = new Sandbox();
    Service::Options o;
    o.email = kDemoOwner;
    o.demo = true;
    service_ = new Service(*sandbox_, o);
    if (service_->ok()) token_ = service_->SignIn();
  }
  static void TearDownTestSuite() {
    delete service_;
    delete sandbox_;
  }
  void SetUp() override {
    ASSERT_TRUE(service_->ok()) << service_->error();
    ASSERT_FALSE(token_.empty());
  }

  static Env LmrEnv() {
    Env env = sandbox_->BaseEnv();
    env["LMR_SESSION_dev"] = token_;
    return env;
  }

  static Sandbox* sandbox_;
  static Service* service_;
  static std::string token_;
};

Sandbox* MemoryAtExitTest::sandbox_ = nullptr;
Service* MemoryAtExitTest::service_ = nullptr;
std::string MemoryAtExitTest::token_;

// Skips the test, saying why, when this process may not read lmr's memory: lmr makes itself not
// dumpable at start, which keeps out every tracer without CAP_SYS_PTRACE.
#define SKIP_UNLESS_READ(image)                                                              \
  if (!(image).unreadable.empty()) {                                                         \
    GTEST_SKIP() << "cannot inspect lmr's memory at exit (" << (image).unreadable            \
                 << "); reading a process that is not dumpable needs CAP_SYS_PTRACE (root)"; \
  }

struct Secret {
  std::string name;
  std::string bytes;
};

struct ExitCase {
  std::string name;
  std::vector<std::string> args;
  std::string input;            // piped to standard input
  std::string out;              // a regular expression for the whole standard output
  std::vector<Secret> secrets;  // none may be left anywhere in memory
};

TEST_F(MemoryAtExitTest, NoItemSecretOrSecretKeyIsLeftInMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under AddressSanitizer frames live on stacks of its own, which no wipe of the "
                  "thread's stack reaches, and terabytes of shadow are mapped: the image would "
                  "be neither lmr's as built nor readable";
#endif
  const Secret password{"the password", kGitHubPassword};
  const Secret totp_secret{"the one-time-password secret", kGitHubTOTPSecret};
  const Secret totp_key{"the one-time-password key", kGitHubTOTPKey};
  const Secret secret_key{"the Secret Key", service_->SecretKey()};
  const Secret master_password{"the Master Password", service_->Password()};
  const std::vector<ExitCase> cases = {
      {"get item",
       {"get", "item", "GitHub"},
       "",
       std::string(".*\"value\":\"") + kGitHubPassword + "\".*secret=" + kGitHubTOTPSecret + ".*\n",
       {password, totp_secret, secret_key}},
      {"get totp",
       {"get", "totp", "GitHub"},
       "",
       "[0-9]{6}\n",
       {password, totp_secret, totp_key, secret_key}},
      {"first sign-in",
       {"signin", service_->Address(), kDemoOwner, service_->SecretKey(), "--output=raw",
        "--shorthand=again"},
       service_->Password() + "\n",
       "[A-Za-z0-9_-]{43}\n",
       {secret_key, master_password}},
      {"sign-in by shorthand",
       {"signin", "dev", "--output=raw"},
       service_->Password() + "\n",
       "[A-Za-z0-9_-]{43}\n",
       {secret_key, master_password}},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExitImage image = RunToExit(*sandbox_, c.args, LmrEnv(), c.input);
    EXPECT_EQ(image.run.status, 0) << image.run.err;
    EXPECT_THAT(image.run.out, ::testing::MatchesRegex(c.out));
    SKIP_UNLESS_READ(image);
    for (const Secret& s : c.secrets) {
      EXPECT_EQ(image.Copies(s.bytes), std::vector<std::string>{}) << s.name;
    }
    // The pages that held them are left out of core dumps.
    EXPECT_TRUE(std::any_of(image.mappings.begin(), image.mappings.end(), [](const Mapping& m) {
      return m.flags.find(" dd") != std::string::npos;
    }));
  }
}

}  // namespace
}  // namespace lmr::e2e
