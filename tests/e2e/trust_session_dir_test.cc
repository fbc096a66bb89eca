// Another user of the machine and the session folder in the shared temporary directory: a
// folder, file or link that someone else put at lmr's place first never stops its owner from
// signing in and gets nothing written into it, the sessions going to a folder of the user's own
// where later commands find them; a folder that turns unsafe after sign-in, where the sessions
// are, is refused with its reason; with the shared place free, sessions stay there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "harness.h"
#include "service.h"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

constexpr uid_t kOtherUser = 65534;

// What a folder or file looks like from outside: its entries, mode, owner and the time of its
// last change. Anything written into a folder, even a file removed again, moves that time.
struct Look {
  std::vector<std::string> entries;
  mode_t mode = 0;
  uid_t owner = 0;
  timespec changed{};
  bool operator==(const Look& o) const {
    return entries == o.entries && mode == o.mode && owner == o.owner &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

// `path` itself when it is a link (lstat), else what it is.
Look LookAt(const fs::path& path) {
  Look l;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return l;
  l.mode = st.st_mode;
  l.owner = st.st_uid;
  l.changed = st.st_mtim;
  std::error_code ec;
  if (S_ISDIR(st.st_mode)) {
    for (const auto& e : fs::directory_iterator(path, ec)) l.entries.push_back(e.path().filename());
    std::sort(l.entries.begin(), l.entries.end());
  }
  return l;
}

class TrustSessionDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.emplace(sandbox_);
    ASSERT_TRUE(service_->ok()) << service_->error();
    // As /tmp is: anyone may make a folder there, and only its owner may remove it.
    fs::permissions(sandbox_.TmpDir(), fs::perms::all | fs::perms::sticky_bit,
                    fs::perm_options::replace);
    fs::create_directory(Runtime());
    fs::permissions(Runtime(), fs::perms::owner_all, fs::perm_options::replace);
  }

  Service& svc() { return *service_; }
  fs::path Root() const { return sandbox_.Root(); }
  // lmr's place in the shared temporary directory.
  fs::path Shared() const {
    return fs::path(sandbox_.TmpDir()) / (std::to_string(::getuid()) + ".com.tarnwick.lmr");
  }
  // A private runtime directory, as the login manager makes one.
  fs::path Runtime() const { return Root() / "run"; }
  // The user's own session folder: in the runtime directory when it is given, else in the cache.
  fs::path Own(const Env& env) const {
    return env.contains("XDG_RUNTIME_DIR") ? Runtime() / "com.tarnwick.lmr"
                                           : fs::path(sandbox_.Home()) / ".cache/com.tarnwick.lmr";
  }

  // Removes every session folder and what a case made.
  void Reset() {
    for (const fs::path& p :
         {Shared(), Own({}), Own({{"XDG_RUNTIME_DIR", ""}}), Root() / "theirs", Root() / "mine"}) {
      fs::remove_all(p);
    }
    svc().Admin("DELETE", "log");
  }

  // A sign-in under "dev", the password piped; the token is the output's first 43 characters.
  RunResult SignIn(const Env& env) {
    return svc().Lmr({"signin", svc().Address(), svc().Email(), svc().SecretKey(), "--output=raw",
                      "--shorthand=dev"},
                     env, svc().Password() + "\n");
  }
  static std::string TokenOf(const RunResult& r) { return r.out.substr(0, 43); }

  RunResult As(const std::string& token, std::vector<std::string> args, Env env) {
    env["LMR_SESSION_dev"] = token;
    return svc().Lmr(std::move(args), env);
  }

  // The session files in `dir`.
  static std::vector<std::string> Sessions(const fs::path& dir) { return LookAt(dir).entries; }

  static void ExpectOneError(const RunResult& r, const std::string& text) {
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_THAT(r.err, MatchesRegex(std::string(kErrorLine) + ".*\n"));
    EXPECT_THAT(r.err, EndsWith("(ERROR) " + text + "\n"));
  }

  Sandbox sandbox_;
  std::optional<Service> service_;
};

// Without and with a private runtime directory.
const std::vector<Env> kEnvs = {{}, {{"XDG_RUNTIME_DIR", ""}}};

// XDG_RUNTIME_DIR of `env` pointed at the sandbox's runtime directory when it is named.
Env WithRuntime(Env env, const fs::path& runtime) {
  if (env.contains("XDG_RUNTIME_DIR")) env["XDG_RUNTIME_DIR"] = runtime;
  return env;
}

TEST_F(TrustSessionDirTest, AnotherUsersFolderAtTheSharedPlaceNeverBlocksSigningIn) {
  const bool root = ::getuid() == 0;
  const fs::path theirs = Root() / "theirs";
  auto their_folder = [&](fs::perms perms) {
    fs::create_directory(theirs);
    fs::permissions(theirs, perms, fs::perm_options::replace);
    ASSERT_EQ(::lchown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  };
  struct Case {
    std::string name;
    bool needs_root;
    std::function<void()> make;
    fs::path watched;  // what must stay untouched besides the shared place itself
  };
  const std::vector<Case> cases = {
      {"another user's folder that anyone may write", true,
       [&] {
         their_folder(fs::perms::all);
         fs::rename(theirs, Shared());
       },
       Shared()},
      {"another user's private folder", true,
       [&] {
         their_folder(fs::perms::owner_all);
         fs::rename(theirs, Shared());
       },
       Shared()},
      {"a link to another user's folder that anyone may write", true,
       [&] {
         their_folder(fs::perms::all);
         fs::create_directory_symlink(theirs, Shared());
         ASSERT_EQ(::lchown(Shared().c_str(), kOtherUser, kOtherUser), 0);
       },
       theirs},
      {"another user's file", true,
       [&] {
         std::ofstream(Shared()) << "mine";
         ASSERT_EQ(::lchown(Shared().c_str(), kOtherUser, kOtherUser), 0);
       },
       Shared()},
      {"a link to a folder of the user's own", false,
       [&] {
         fs::create_directory(Root() / "mine");
         fs::permissions(Root() / "mine", fs::perms::owner_all, fs::perm_options::replace);
         fs::create_directory_symlink(Root() / "mine", Shared());
       },
       Root() / "mine"},
  };
  for (const Env& base : kEnvs) {
    const Env env = WithRuntime(base, Runtime());
    const fs::path own = Own(base);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (base.empty() ? "" : ", with a runtime directory"));
      if (c.needs_root && !root) continue;  // chown needs privileges we lack
      Reset();
      c.make();
      const Look shared_before = LookAt(Shared()), watched_before = LookAt(c.watched);
      auto untouched = [&] {
        EXPECT_TRUE(LookAt(Shared()) == shared_before);
        EXPECT_TRUE(LookAt(c.watched) == watched_before);
      };

      RunResult in = SignIn(env);
      ASSERT_EQ(in.status, 0) << in.err;
      EXPECT_THAT(in.out, MatchesRegex("[A-Za-z0-9_-]{43}\n"));
      EXPECT_EQ(in.err, "");
      const std::string token = TokenOf(in);
      ASSERT_EQ(Sessions(own).size(), 1u);
      EXPECT_EQ(LookAt(own).mode & 07777, 0700u);
      EXPECT_EQ(LookAt(own / Sessions(own)[0]).mode & 07777, 0600u);
      untouched();

      RunResult account = As(token, {"get", "account"}, env);
      EXPECT_EQ(account.status, 0) << account.err;
      EXPECT_THAT(account.out, StartsWith("{"));
      RunResult vaults = As(token, {"list", "vaults"}, env);
      EXPECT_EQ(vaults.status, 0) << vaults.err;
      EXPECT_THAT(vaults.out, StartsWith("["));
      untouched();

      // An administrator removes what was in the way: the sessions stay where they are, and
      // nothing is made at the shared place.
      fs::remove_all(Shared());
      EXPECT_EQ(As(token, {"get", "account"}, env).status, 0);
      EXPECT_FALSE(fs::exists(fs::symlink_status(Shared())));
      EXPECT_TRUE(LookAt(c.watched) == watched_before || c.watched == Shared());
      RunResult out = As(token, {"signout"}, env);
      EXPECT_EQ(out.status, 0) << out.err;
      EXPECT_TRUE(Sessions(own).empty());
    }
  }
}

// Where the session could not be kept, sign-in fails before it asks anything of the service:
// the exchange is never done for nothing.
TEST_F(TrustSessionDirTest, ASignInWithNowhereSafeToKeepItsSessionSendsNothing) {
  const fs::path own = Own({});
  struct Case {
    std::string name;
    std::function<void()> make;
    std::string error;
  } cases[] = {
      {"the user's own folder open to the group",
       [&] {
         fs::create_directories(own);
         fs::permissions(own, fs::perms::owner_all | fs::perms::group_all,
                         fs::perm_options::replace);
       },
       "refusing to use directory " + own.string() + ": it is writable by group or others"},
      {"the user's own folder cannot be made",
       [&] { std::ofstream(own.parent_path()) << "a file where the cache should be"; },
       "mkdir " + own.string() + ": Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    fs::remove_all(own.parent_path());
    fs::create_directory(Root() / "mine");
    fs::create_directory_symlink(Root() / "mine", Shared());
    c.make();
    ExpectOneError(SignIn({}), c.error);
    EXPECT_EQ(svc().RequestPaths(), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(Root() / "mine"));
    fs::remove_all(own.parent_path());
  }
  EXPECT_EQ(SignIn({}).status, 0);
}

// A folder that turns unsafe after sign-in, where the sessions are, is refused with its reason,
// never taken for "not signed in"; once put right, the session is there again.
TEST_F(TrustSessionDirTest, AFolderMadeUnsafeAfterSignInIsRefusedWithItsReason) {
  const bool root = ::getuid() == 0;
  struct Damage {
    std::string name;
    bool needs_root;
    std::function<void(const fs::path&)> make, undo;
    std::string why;
  };
  const std::vector<Damage> damages = {
      {"a link to the folder moved away", false,
       [](const fs::path& p) {
         fs::rename(p, p.string() + ".moved");
         fs::create_directory_symlink(p.string() + ".moved", p);
       },
       [](const fs::path& p) {
         fs::remove(p);
         fs::rename(p.string() + ".moved", p);
       },
       "it is a symbolic link"},
      {"another owner", true,
       [](const fs::path& p) { ASSERT_EQ(::lchown(p.c_str(), kOtherUser, kOtherUser), 0); },
       [](const fs::path& p) { ASSERT_EQ(::lchown(p.c_str(), ::getuid(), ::getgid()), 0); },
       "it is owned by another user"},
      {"writable by the group", false,
       [](const fs::path& p) { fs::permissions(p, fs::perms::group_write, fs::perm_options::add); },
       [](const fs::path& p) {
         fs::permissions(p, fs::perms::group_write, fs::perm_options::remove);
       },
       "it is writable by group or others"},
      {"writable by everyone", false,
       [](const fs::path& p) {
         fs::permissions(p, fs::perms::others_write | fs::perms::others_exec,
                         fs::perm_options::add);
       },
       [](const fs::path& p) {
         fs::permissions(p, fs::perms::others_write | fs::perms::others_exec,
                         fs::perm_options::remove);
       },
       "it is writable by group or others"},
  };
  // The sessions at the shared place, or in the user's own folder after a link took the shared
  // place before sign-in.
  for (bool moved : {false, true}) {
    for (const Damage& d : damages) {
      SCOPED_TRACE(d.name + (moved ? " (the user's own folder)" : " (the shared place)"));
      if (d.needs_root && !root) continue;  // chown needs privileges we lack
      Reset();
      if (moved) {
        fs::create_directory(Root() / "mine");
        fs::create_directory_symlink(Root() / "mine", Shared());
      }
      const fs::path where = moved ? Own({}) : Shared();
      RunResult in = SignIn({});
      ASSERT_EQ(in.status, 0) << in.err;
      const std::string token = TokenOf(in);
      ASSERT_EQ(Sessions(where).size(), 1u);

      d.make(where);
      ExpectOneError(As(token, {"get", "account"}, {}),
                     "refusing to use directory " + where.string() + ": " + d.why);
      if (!moved) {
        EXPECT_FALSE(fs::exists(Own({}))) << "a resume makes no folder of its own";
      }
      d.undo(where);
      EXPECT_EQ(As(token, {"get", "account"}, {}).status, 0);
    }
  }
}

// With the shared place free, sessions are kept there as designed, with or without a runtime
// directory, and no folder of the user's own is made.
TEST_F(TrustSessionDirTest, WithTheSharedPlaceFreeSessionsStayThere) {
  for (const Env& base : kEnvs) {
    SCOPED_TRACE(base.empty() ? "no runtime directory" : "a runtime directory");
    const Env env = WithRuntime(base, Runtime());
    Reset();
    RunResult in = SignIn(env);
    ASSERT_EQ(in.status, 0) << in.err;
    ASSERT_EQ(Sessions(Shared()).size(), 1u);
    EXPECT_EQ(LookAt(Shared()).mode & 07777, 0700u);
    EXPECT_EQ(As(TokenOf(in), {"get", "account"}, env).status, 0);
    EXPECT_FALSE(fs::exists(Own({})));
    EXPECT_FALSE(fs::exists(Own(base)));
    EXPECT_TRUE(fs::is_empty(Runtime()));
    EXPECT_EQ(As(TokenOf(in), {"signout"}, env).status, 0);
    EXPECT_TRUE(Sessions(Shared()).empty());
  }
}

}  // namespace
}  // namespace lmr::e2e
