#include "command/signedin.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>

#include "config/config.h"
#include "flag/flag.h"
#include "testutil/scoped_env.h"
#include "testutil/scratch_home.h"

namespace lmr::command {
namespace {

namespace fs = std::filesystem;
using testutil::ScopedEnv;

// HOME, XDG_CONFIG_HOME and TMPDIR in a scratch directory; standard input replaced by a pipe
// holding given text, or by /dev/null; the process arguments staged.
class TokenSourceTest : public ::testing::Test {
 protected:
  TokenSourceTest() : tmp_env_("TMPDIR", home_.Dir() + "/tmp") {
    fs::create_directories(home_.Dir() + "/tmp");
    saved_stdin_ = dup(STDIN_FILENO);
  }
  ~TokenSourceTest() override {
    dup2(saved_stdin_, STDIN_FILENO);
    close(saved_stdin_);
    flag::SetProcessArgs({});
  }

  // Standard input becomes a pipe holding `text`, or /dev/null for nothing.
  void SetStdin(const std::optional<std::string>& text) {
    int fd;
    if (text) {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      ASSERT_EQ(write(fds[1], text->data(), text->size()), static_cast<ssize_t>(text->size()));
      close(fds[1]);
      fd = fds[0];
    } else {
      fd = open("/dev/null", O_RDONLY);
    }
    dup2(fd, STDIN_FILENO);
    close(fd);
  }

  // Signs in a session with id `id` and returns its token.
  std::string SignIn(const std::string& id) {
    auto created = session::NewSessionFileEncryptionKey();
    EXPECT_TRUE(created) << created.error().Message();
    auto s = session::NewOpSession("https://t.lumora.com", id, SecretBytes(32, 1), {});
    EXPECT_TRUE(s.SaveToFile(created->Key, created->Dir));
    paths_[id] = created->Path;
    return created->Token;
  }

  testutil::ScratchHome home_;
  ScopedEnv tmp_env_;
  int saved_stdin_ = -1;
  std::map<std::string, std::string> paths_;
  log::LMRLogger logger_;
};

TEST_F(TokenSourceTest, TriedInOrder) {
  std::string piped = SignIn("piped");
  std::string flagged = SignIn("flagged");
  std::string latest = SignIn("latest");
  std::string other = SignIn("other");
  config::LmrAccount account;
  account.Shorthand = "myteam";
  account.URL = "https://myteam.lumora.com";
  ASSERT_TRUE(config::UpdateAccountInConfig(account));  // the latest sign-in
  ScopedEnv latest_env("LMR_SESSION_myteam", latest);
  ScopedEnv other_env("LMR_SESSION_other", other);
  std::string missing(43, 'x');  // a token whose file does not exist

  struct Case {
    const char* name;
    std::optional<std::string> stdin_text;
    std::vector<std::string> args;
    const char* want;  // session id, or nullptr for "not signed in"
  } cases[] = {
      {"pipe first", "  " + piped + "\r\nmore", {"--session=" + flagged}, "piped"},
      {"bad piped line", "not a token\n", {"--session=" + flagged}, "flagged"},
      {"flag before env", std::nullopt, {"-SESSION=" + flagged}, "flagged"},
      {"latest sign-in", std::nullopt, {}, "latest"},
      {"account flag", std::nullopt, {"--account=other"}, "other"},
      {"missing files fall through", missing + "\n", {"--session=" + missing}, "latest"},
      {"no variable", std::nullopt, {"--account=nobody"}, nullptr},
      {"empty account", std::nullopt, {"--account"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetStdin(c.stdin_text);
    std::vector<std::string> args = {"lmr", "get", "account"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    flag::SetProcessArgs(args);
    auto resumed = Resume(logger_);
    if (c.want == nullptr) {
      ASSERT_FALSE(resumed);
      EXPECT_EQ(resumed.error().Message(),
                "You are not currently signed in. Please run `lmr signin --help` for instructions");
    } else {
      ASSERT_TRUE(resumed) << resumed.error().Message();
      EXPECT_EQ(resumed->Session.UUID, c.want);
      EXPECT_EQ(resumed->Key.KID, fs::path(paths_[c.want]).filename().string().substr(1));
    }
  }

  // The piped line is consumed whole, and only that line.
  SetStdin("garbage\nsecond line\n");
  flag::SetProcessArgs({"lmr", "get", "account"});
  ASSERT_TRUE(Resume(logger_));
  char rest[32] = {0};
  EXPECT_EQ(read(STDIN_FILENO, rest, sizeof rest), 12);
  EXPECT_STREQ(rest, "second line\n");
}

}  // namespace
}  // namespace lmr::command
