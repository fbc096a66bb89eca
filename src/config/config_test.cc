/*
 * Exercises the account configuration against real files: where the folder lies and who may use
 * it, how a query finds an account, and how an update changes the file. Each test first creates a
 * ScratchHome, which puts the paths under a directory of its own. Accounts get into the file
 * through UpdateAccountInConfig, or as raw JSON through WriteConfig where the test needs odd or
 * broken content. Results are then read back through GetConfig and the lookup functions, or as
 * bytes where the exact text matters.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "platform/platform.h"
#include "server/url/url.h"
#include "testutil/scratch_home.h"

namespace lmr::config {
namespace {

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: a
// directory's 040700 becomes 0700. If stat fails, the zeroed struct yields mode 0, so the caller's
// comparison fails as well.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The arguments follow the member order of LmrAccount, which is filled by position. All five are
// strings, so swapping two would still compile.
LmrAccount Account(std::string shorthand, std::string url, std::string email, std::string key,
                   std::string user) {
  return {std::move(shorthand), std::move(url), std::move(email), std::move(key), std::move(user)};
}

// The path is looked up on each call, so it follows the current environment. A failed ASSERT ends
// only this helper, not the test that called it.
void WriteConfig(const std::string& text) {
  ASSERT_TRUE(platform::WriteFileAtomic(ConfigFile(), text));
}

TEST(ConfigDir, HomeOrXdgConfigHome) {
  testutil::ScratchHome home;
  EXPECT_EQ(ConfigDir(), home.Dir() + "/.lmr");
  EXPECT_EQ(ModeOf(home.Dir() + "/.lmr"), 0700u);
  EXPECT_EQ(ConfigFile(), home.Dir() + "/.lmr/config");

  // The value ends in a slash, yet the expected path has only one before .lmr, so joining must not
  // double it.
  setenv("XDG_CONFIG_HOME", (home.Dir() + "/xdg/").c_str(), 1);
  EXPECT_EQ(ConfigDir(), home.Dir() + "/xdg/.lmr");
  EXPECT_EQ(ModeOf(home.Dir() + "/xdg/.lmr"), 0700u);

  // Set but empty: relative to the working directory (the scratch directory here).
  setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(ConfigDir(), ".lmr");
  EXPECT_EQ(ConfigFile(), ".lmr/config");
}

// The folder holds Secret Keys and the device identity: like the session folder, one that
// another may write to, or that is a link to elsewhere, is neither read nor written.
TEST(ConfigDir, UnsafeFolderIsRefused) {
  testutil::ScratchHome home;
  ASSERT_TRUE(
      UpdateAccountInConfig(Account("myteam", "https://a.lumora.com", "a@x.com", "K1", "U1")));
  const std::string dir = home.Dir() + "/.lmr";
  const std::string moved = home.Dir() + "/moved";
  // `make` spoils the folder and `undo` restores it, so that each case starts from the same good
  // folder. `why` is the tail of the expected error.
  struct Case {
    const char* name;
    std::function<void()> make;
    std::function<void()> undo;
    const char* why;
  } cases[] = {
      {"group writable", [&] { chmod(dir.c_str(), 0770); }, [&] { chmod(dir.c_str(), 0700); },
       "it is writable by group or others"},
      {"a link to a private folder",
       [&] {
         // The folder moves away first because the link needs its name. The target keeps mode
         // 0700, which leaves the link itself as the only ground for refusal.
         std::filesystem::rename(dir, moved);
         std::filesystem::create_directory_symlink(moved, dir);
       },
       [&] {
         // remove deletes the link and not the folder it points to, which frees the name for
         // moving the folder back.
         std::filesystem::remove(dir);
         std::filesystem::rename(moved, dir);
       },
       "it is a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    const std::string want = "refusing to use directory " + dir + ": " + c.why;
    auto cfg = GetConfig();
    ASSERT_FALSE(cfg);
    EXPECT_EQ(cfg.error().Message(), want);
    EXPECT_FALSE(GetAccountFromConfig("myteam", url::HostnameOf));
    // An update replaces a file it cannot parse (see UnreadableFileIsReplaced), so a refused
    // folder must be told apart from that case and end in an error.
    auto st = UpdateAccountInConfig(Account("new", "https://n.lumora.com", "n@x.com", "K2", "U2"));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), want);
    c.undo();
  }
  auto cfg = GetConfig();
  ASSERT_TRUE(cfg) << cfg.error().Message();
  EXPECT_EQ(cfg->Accounts.size(), 1u);  // nothing was written meanwhile
}

TEST(ConfigLookup, ThreePassesInOrder) {
  testutil::ScratchHome home;
  // Each query matches one entry by URL and another by host or shorthand: the earlier pass wins.
  WriteConfig(R"({"latest_signin":"work","unknown":1,"accounts":[
    {"shorthand":"myteam","url":"https://MyTeam.lumora.com","email":"a@x.com","accountKey":"K1","userUUID":"U1"},
    {"shorthand":"https://work.example.com","url":"https://other.example.com:8443","email":"b@x.com"},
    {"shorthand":"other.example.com","url":"https://work.example.com","email":"c@x.com"},
    {"shorthand":"work","url":"not a url","email":"d@x.com"}]})");
  // "lumora.com" is only the tail of the first entry's host, so a partial host must not match.
  // "work" names the fourth entry, whose URL does not parse: such an entry can still be found by
  // shorthand.
  struct Case {
    const char* query;
    const char* email;  // nullptr: no match
  } cases[] = {
      {"MyTeam", "a@x.com"},                     // shorthand, without regard to case
      {"myteam.lumora.com", "a@x.com"},          // host name
      {"HTTPS://MYTEAM.LUMORA.COM", "a@x.com"},  // whole address
      {"https://work.example.com", "c@x.com"},   // URL pass before shorthand pass
      {"other.example.com", "b@x.com"},          // host pass (port ignored) before shorthand
      {"", "d@x.com"},                           // the latest sign-in
      {"nobody", nullptr},
      {"lumora.com", nullptr},
  };
  for (const auto& c : cases) {
    auto a = GetAccountFromConfig(c.query, url::HostnameOf);
    if (!c.email) {
      EXPECT_FALSE(a) << c.query;
      continue;
    }
    ASSERT_TRUE(a) << c.query;
    EXPECT_EQ(a->Email, c.email) << c.query;
  }
  auto a = GetAccountFromConfig("myteam", url::HostnameOf);
  EXPECT_EQ(a->SecretKey, "K1");
  EXPECT_EQ(a->UserUUID, "U1");
  EXPECT_EQ(*GetLatestAccount(), "work");
  // Neither the unknown top-level member nor the unparsable URL costs an entry.
  EXPECT_EQ(GetSavedAccounts().size(), 4u);
}

TEST(ConfigLookup, NothingWithoutLatestSigninOrFile) {
  testutil::ScratchHome home;
  // No file exists yet, so there is neither an account nor a latest sign-in.
  EXPECT_FALSE(GetAccountFromConfig("", url::HostnameOf));
  EXPECT_FALSE(GetAccountFromConfig("myteam", url::HostnameOf));
  EXPECT_TRUE(GetSavedAccounts().empty());
  EXPECT_FALSE(GetLatestAccount());

  WriteConfig(R"({"accounts":[{"shorthand":"myteam"}]})");
  EXPECT_FALSE(GetAccountFromConfig("", url::HostnameOf));
  // A readable file without latest_signin gives success with an empty string, whereas the missing
  // file above gave a failure.
  EXPECT_EQ(*GetLatestAccount(), "");

  // Broken JSON makes GetConfig fail, while the saved accounts come back as an empty list, just as
  // with no file.
  WriteConfig("{not json");
  EXPECT_FALSE(GetConfig());
  EXPECT_FALSE(GetAccountFromConfig("myteam", url::HostnameOf));
  EXPECT_TRUE(GetSavedAccounts().empty());
}

TEST(ConfigUpdate, AddsRefreshesAndWritesTheFile) {
  testutil::ScratchHome home;
  ASSERT_TRUE(
      UpdateAccountInConfig(Account("myteam", "https://a.lumora.com", "a@x.com", "K1", "")));
  ASSERT_TRUE(
      UpdateAccountInConfig(Account("other", "https://b.lumora.com", "b@x.com", "K2", "U2")));
  // The shorthand match is case-sensitive: MyTeam is a new entry.
  ASSERT_TRUE(
      UpdateAccountInConfig(Account("MyTeam", "https://c.lumora.com", "c@x.com", "K3", "")));
  // Same shorthand, stored user empty: the entry takes the new user and keeps its place.
  ASSERT_TRUE(
      UpdateAccountInConfig(Account("myteam", "https://d.lumora.com", "d@x.com", "K4", "U1")));
  // Same shorthand, same user: address, e-mail and Secret Key replaced.
  ASSERT_TRUE(
      UpdateAccountInConfig(Account("myteam", "https://e.lumora.com", "e@x.com", "K5", "U1")));

  auto cfg = GetConfig();
  ASSERT_TRUE(cfg);
  // Five updates leave three entries. The latest sign-in is the shorthand of the last update,
  // although that entry stands first in the list.
  EXPECT_EQ(cfg->LatestSignin, "myteam");
  ASSERT_EQ(cfg->Accounts.size(), 3u);
  EXPECT_EQ(cfg->Accounts[0].Shorthand, "myteam");
  EXPECT_EQ(cfg->Accounts[0].URL, "https://e.lumora.com");
  EXPECT_EQ(cfg->Accounts[0].Email, "e@x.com");
  EXPECT_EQ(cfg->Accounts[0].SecretKey, "K5");
  EXPECT_EQ(cfg->Accounts[0].UserUUID, "U1");
  EXPECT_EQ(cfg->Accounts[1].Shorthand, "other");
  EXPECT_EQ(cfg->Accounts[2].Shorthand, "MyTeam");
  EXPECT_EQ(ModeOf(ConfigFile()), 0600u);

  auto text = platform::ReadFile(ConfigFile());
  ASSERT_TRUE(text);
  // Pins the exact layout: tab indentation, member order and one space after each colon. The
  // closing comma shows that another entry follows.
  EXPECT_TRUE(text->starts_with(
      "{\n\t\"latest_signin\": \"myteam\",\n\t\"accounts\": [\n\t\t{\n\t\t\t\"shorthand\": "
      "\"myteam\",\n\t\t\t\"url\": \"https://e.lumora.com\",\n\t\t\t\"email\": \"e@x.com\",\n"
      "\t\t\t\"accountKey\": \"K5\",\n\t\t\t\"userUUID\": \"U1\"\n\t\t},"))
      << *text;
  EXPECT_EQ(text->back(), '}');
}

TEST(ConfigUpdate, ShorthandOfAnotherUserIsRefused) {
  testutil::ScratchHome home;
  ASSERT_TRUE(
      UpdateAccountInConfig(Account("myteam", "https://a.lumora.com", "a@x.com", "K1", "U1")));
  ASSERT_TRUE(
      UpdateAccountInConfig(Account("other", "https://b.lumora.com", "b@x.com", "K2", "U2")));
  auto before = platform::ReadFile(ConfigFile());

  auto st = UpdateAccountInConfig(Account("myteam", "https://z.lumora.com", "z@x.com", "K9", "U9"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "An account is already configured with a@x.com using the same shorthand. Please try "
            "again with an explicit `--shorthand=[name]` flag to override this.");
  EXPECT_FALSE(st.error().HasCode());
  // Comparing the whole text also covers latest_signin, which must remain "other".
  EXPECT_EQ(platform::ReadFile(ConfigFile()).value(), before.value());  // nothing written
}

TEST(ConfigUpdate, UnreadableFileIsReplaced) {
  testutil::ScratchHome home;
  WriteConfig("garbage");
  ASSERT_TRUE(
      UpdateAccountInConfig(Account("myteam", "https://a.lumora.com", "a@x.com", "K1", "")));
  auto cfg = GetConfig();
  ASSERT_TRUE(cfg);
  ASSERT_EQ(cfg->Accounts.size(), 1u);
  EXPECT_EQ(cfg->LatestSignin, "myteam");
}

// Updates made at the same moment, each with its own lock handle as separate processes have,
// are serialised: every account added is in the file afterwards. An update also waits for a
// holder of the lock rather than writing beside it.
TEST(ConfigUpdate, ConcurrentUpdatesLoseNoAccount) {
  testutil::ScratchHome home;
  constexpr int kWriters = 6, kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    // Declared before `writers`, so it is destroyed after them: the futures' destructors wait for
    // their tasks, which use this counter by reference.
    std::atomic<int> waiting = kWriters;
    std::vector<std::future<Status>> writers;
    for (int w = 0; w < kWriters; ++w) {
      // launch::async is required. Deferred tasks would run one by one inside get(), and the first
      // would spin for ever waiting for the others. `w` is captured by value because the loop
      // changes it while the tasks run.
      writers.push_back(std::async(std::launch::async, [&, w] {
        // All start together, so that their reads meet.
        --waiting;
        while (waiting > 0) std::this_thread::yield();
        const std::string name = "r" + std::to_string(round) + "w" + std::to_string(w);
        return UpdateAccountInConfig(
            Account(name, "https://" + name + ".lumora.com", name + "@x.com", "K", "U" + name));
      }));
    }
    for (auto& f : writers) {
      Status st = f.get();
      EXPECT_TRUE(st) << st.error().Message();
    }
  }
  auto cfg = GetConfig();
  ASSERT_TRUE(cfg) << cfg.error().Message();
  std::set<std::string> names;
  for (const auto& a : cfg->Accounts) names.insert(a.Shorthand);
  // 6 writers in 5 rounds give 30 distinct names, r0w0 to r4w5. The next check rules out an
  // account stored twice.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kWriters * kRounds));
  EXPECT_EQ(cfg->Accounts.size(), names.size());

  auto dir = OpenConfigDir();
  ASSERT_TRUE(dir);
  auto held = LockConfigDir(*dir);
  ASSERT_TRUE(held) << held.error().Message();
  auto update = std::async(std::launch::async, [] {
    return UpdateAccountInConfig(Account("late", "https://l.lumora.com", "l@x.com", "K", "UL"));
  });
  // A timeout is the expected result: the update must still be waiting after 300 ms. A slow
  // machine can only make it wait longer.
  EXPECT_EQ(update.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // Reading does not wait for the lock, or this call would hang while the test holds it.
  EXPECT_EQ(GetConfig()->LatestSignin, cfg->LatestSignin);
  // Overwriting the result with a failure drops the lock it held. This has to come before
  // update.get(), which would otherwise never return.
  held = Fail("released");
  EXPECT_TRUE(update.get());
  EXPECT_EQ(GetConfig()->LatestSignin, "late");
}

}  // namespace
}  // namespace lmr::config
