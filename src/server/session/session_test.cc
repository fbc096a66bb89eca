#include "server/session/session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>

#include "base64/base64.h"
#include "crypto/kdf.h"
#include "json/value.h"
#include "platform/platform.h"
#include "testutil/scoped_env.h"
#include "testutil/scratch_home.h"

namespace lmr::session {
namespace {

namespace fs = std::filesystem;
using testutil::ScopedEnv;

// Gives 32 bytes counting up from `first`, so Filled(1) is 1 to 32 and Filled(9) is 9 to 40.
// Distinct contents make a mix-up of RawKey and MUK visible.
SecretBytes Filled(std::uint8_t first) {
  SecretBytes b(32);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}

Time MinutesAgo(double minutes) {
  Time now = Time::Now();
  std::int64_t ns = static_cast<std::int64_t>(minutes * 60e9);
  std::int64_t sec = now.Unix() - ns / 1000000000;
  std::int64_t nsec = now.Nanos() - ns % 1000000000;
  // Time keeps whole seconds and nanoseconds apart, so a negative remainder borrows one second.
  // Going back 1.5 s from a nanosecond part of 200000000 gives -300000000, which becomes 700000000
  // with the seconds lowered by two in all.
  if (nsec < 0) {
    nsec += 1000000000;
    --sec;
  }
  return Time(sec, static_cast<std::int32_t>(nsec), now.Offset());
}

TEST(SessionToken, Form) {
  std::string ok(43, 'A');
  EXPECT_TRUE(IsSessionToken(ok));
  EXPECT_TRUE(IsSessionToken("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd-_8"));
  // One character short, one too long, then the right length with a last character outside the URL
  // alphabet: "+" and "/" belong to standard base64, and "=" is padding.
  for (std::string bad :
       {std::string(42, 'A'), std::string(44, 'A'), ok.substr(0, 42) + "+", ok.substr(0, 42) + "/",
        ok.substr(0, 42) + "=", ok.substr(0, 42) + " ", std::string()}) {
    EXPECT_FALSE(IsSessionToken(bad)) << bad;
  }
  SecretBytes raw = Filled(0);
  // SHA-1 gives 20 bytes, which take 27 characters in unpadded base64url.
  EXPECT_EQ(EncodedKeyHash(raw), "rlvY7-pTIsTZmG0GaAp4E5L5pkI");
}

TEST(LmrSession, RequestIdsCountTicksSinceCreation) {
  LmrSession s("https://t.lumora.com", "sid", Filled(1), Filled(2), MinutesAgo(1.0 / 60));
  std::int64_t first = std::stoll(s.NextRequestID());
  std::int64_t second = std::stoll(s.NextRequestID());
  // One second is 100000000 ticks of 10 ns.
  EXPECT_GE(first, 100000001);
  // Leaves one further second for the time that passes between computing the creation time and
  // taking the id.
  EXPECT_LT(first, 100000001 + 100000000);
  EXPECT_GT(second, first);

  // A session two seconds old gives ids about 100000000 higher.
  LmrSession older("https://t.lumora.com", "sid", Filled(1), Filled(2), MinutesAgo(2.0 / 60));
  std::int64_t later = std::stoll(older.NextRequestID());
  // The two ids come from different objects and moments, so the gap may be off by half a second,
  // or 5e7 ticks.
  EXPECT_NEAR(static_cast<double>(later - second), 1e8, 5e7);

  // A fresh session starts near 1, and its ids keep growing within one tick.
  LmrSession fresh = NewOpSession("https://t.lumora.com", "sid", Filled(1), Filled(2));
  std::int64_t start = std::stoll(fresh.NextRequestID());
  EXPECT_LT(start, 100000000);
  // If the clock has not moved on by a tick, the computed id is no larger than last_request_id_,
  // and NextRequestID hands out that value plus one.
  EXPECT_GT(std::stoll(fresh.NextRequestID()), start);
}

TEST(LmrSession, RequestIdOfAnAncientSessionSaturates) {
  // A session file may claim any creation time, the zero time of year 1 included; the ticks
  // since then do not fit in 64 bits and must not wrap around.
  LmrSession ancient("https://t.lumora.com", "sid", Filled(1), Filled(2), Time());
  // With the elapsed time capped at 9223372036854775807 the id is 922337203685477580 + 1. The
  // second call computes the same number, so only the stored last id makes it grow.
  std::int64_t id = std::stoll(ancient.NextRequestID());
  EXPECT_GE(id, std::numeric_limits<std::int64_t>::max() / 10);
  EXPECT_GT(std::stoll(ancient.NextRequestID()), id);
}

// HOME, XDG_CONFIG_HOME and TMPDIR in a scratch directory.
class SessionStore : public ::testing::Test {
 protected:
  SessionStore() : tmp_env_("TMPDIR", home_.Dir() + "/tmp") {
    // Only the temporary directory is made here. The session directory below it is left to
    // OpenSessionDir, which creates it when missing.
    fs::create_directories(home_.Dir() + "/tmp");
  }

  // Resumes from sources that give these tokens in turn.
  Result<Resumed> ResumeWith(const std::vector<std::string>& tokens) {
    std::vector<TokenSource> sources;
    for (const auto& token : tokens) {
      sources.push_back([token]() -> std::optional<std::string> { return token; });
    }
    return Init(logger_, sources);
  }

  // Signs in a session with id `id` and returns its token.
  std::string SignIn(const std::string& id) {
    // This helper returns a value, so it uses EXPECT: gtest's ASSERT macros work only in functions
    // that return void.
    auto created = NewSessionFileEncryptionKey();
    EXPECT_TRUE(created) << created.error().Message();
    LmrSession s = NewOpSession("https://t.lumora.com", id, Filled(1), Filled(9));
    EXPECT_TRUE(s.SaveToFile(created->Key, created->Dir));
    paths_[id] = created->Path;
    return created->Token;
  }

  std::string SessionDir() const {
    // Spelled out here rather than taken from GetSessionDir, so that the tests also pin the
    // location itself.
    return home_.Dir() + "/tmp/" + std::to_string(getuid()) + ".com.tarnwick.lmr";
  }

  // Sets the "accessed" time of a session file.
  void SetAccessed(const std::string& path, const Time& when) {
    auto data = json::Unmarshal<EncSessionData>(*platform::ReadFile(path));
    ASSERT_TRUE(data);
    // The last use lies outside the sealed part, so it can be changed without the key and the file
    // still opens with its token.
    data->Accessed = when;
    ASSERT_TRUE(platform::WriteFileAtomic(path, json::Marshal(*data)));
  }

  // Must stay declared before tmp_env_, whose initializer calls home_.Dir(): members are
  // initialized in order of declaration.
  testutil::ScratchHome home_;
  ScopedEnv tmp_env_;
  std::map<std::string, std::string> paths_;
  log::LMRLogger logger_;
};

TEST_F(SessionStore, SessionFileRoundTrip) {
  auto created = NewSessionFileEncryptionKey();
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_TRUE(IsSessionToken(created->Token));
  auto raw = base64::RawURLDecodeStrict(created->Token);
  ASSERT_TRUE(raw);
  EXPECT_EQ(created->Key.KID, EncodedKeyHash(*raw));
  EXPECT_EQ(created->Path, SessionDir() + "/." + created->Key.KID);
  // The leading "." and the 27 characters of the key id.
  EXPECT_EQ(fs::path(created->Path).filename().string().size(), 28u);

  LmrSession session = NewOpSession("https://t.lumora.com", "sid", Filled(1), Filled(9));
  ASSERT_TRUE(session.SaveToFile(created->Key, created->Dir));
  struct stat st {};
  ASSERT_EQ(stat(created->Path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(SessionDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string content = *platform::ReadFile(created->Path);
  auto outer = json::Parse(content);
  ASSERT_TRUE(outer);
  std::vector<std::string> keys;
  for (const auto& [k, v] : outer->items()) keys.push_back(k);
  EXPECT_EQ(json::Marshal(keys), R"(["accessed","cty","data","enc","iv","kid"])");  // all present
  // The check above covers which keys are present; this one covers the order in the text, where
  // the fields of JwkMessage come before "accessed".
  EXPECT_TRUE(content.starts_with("{\"kid\":\"" + created->Key.KID + "\",\"enc\":\"A256GCM\","));
  EXPECT_EQ(content.find("AQIDBAUG"), std::string::npos);  // the key is not in the clear

  auto data = json::Unmarshal<EncSessionData>(content);
  auto plaintext = created->Key.Decrypt(*data);
  ASSERT_TRUE(plaintext) << plaintext.error().Message();
  std::string text(plaintext->begin(), plaintext->end());
  // Comparing the whole text pins the names and the order of the fields, which files already on
  // disk depend on.
  EXPECT_EQ(text, "{\"rawUrl\":\"https://t.lumora.com\",\"uuid\":\"sid\",\"encodedKey\":\"" +
                      base64::RawURLEncode(Filled(1)) + "\",\"encodedMuk\":\"" +
                      base64::RawURLEncode(Filled(9)) + "\",\"timeCreated\":\"" +
                      session.TimeCreated().Format() + "\"}");

  auto back = json::Unmarshal<SessionFile>(text)->ToOpSession();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->RawURL, session.RawURL);
  EXPECT_EQ(back->UUID, "sid");
  EXPECT_EQ(back->RawKey, Filled(1));
  EXPECT_EQ(back->MUK, Filled(9));
  EXPECT_EQ(back->TimeCreated(), session.TimeCreated());
  // Here the key id is the session id, unlike the key of the session file, whose id is a hash of
  // its bytes.
  EXPECT_EQ(back->EncryptionKey().KID, "sid");
  EXPECT_EQ(back->EncryptionKey().RawKey(), Filled(1));

  SessionFile bad = session.ToSessionFile();
  // "*" is not in the base64url alphabet. EncodedKey is still good, so the failure comes from
  // decoding the second key.
  bad.EncodedMUK = crypto::SecretText("not*base64");
  EXPECT_FALSE(bad.ToOpSession());
}

TEST_F(SessionStore, BrokenSessionFileStopsTheSearch) {
  std::string flagged = SignIn("flagged");
  std::string latest = SignIn("latest");

  // A null `error` means that the resume must fail but its message is not compared. In "not json"
  // the "n" could still begin null, so byte 2 is the first wrong one.
  struct Case {
    const char* content;
    const char* error;
  } cases[] = {
      {"not json", "invalid JSON at byte 2"},
      {R"({"kid":"other","enc":"A256GCM"})", nullptr},  // the wrong-key message of the cipher layer
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::WriteFileAtomic(paths_["flagged"], c.content));
    // The second token would resume by itself. TryToken marks a source as found once its file is
    // read, so Init returns the error of the first file and never asks the next source.
    auto resumed = ResumeWith({flagged, latest});
    ASSERT_FALSE(resumed) << c.content;
    if (c.error) {
      EXPECT_EQ(resumed.error().Message(), c.error);
    }
  }
  // A session file sealed under the right key but with a bad field.
  auto raw = base64::RawURLDecodeStrict(flagged);
  // Rebuilt from the token as TryToken does it, so the key id matches and decryption succeeds.
  // What fails is the content: "!!" is not base64url.
  crypto::SymmetricKey key = crypto::NewSymmetricKey(EncodedKeyHash(*raw), *raw);
  std::string inner = R"({"rawUrl":"https://t.lumora.com","uuid":"flagged","encodedKey":"!!"})";
  auto sealed = key.Encrypt(crypto::AsBytes(inner));
  ASSERT_TRUE(sealed);
  ASSERT_TRUE(platform::WriteFileAtomic(paths_["flagged"], json::Marshal(*sealed)));
  EXPECT_FALSE(ResumeWith({flagged, latest}));
}

// The directory is opened and checked once: a session directory swapped for a link to
// another directory after that gets no session file, and the next command refuses the link.
TEST_F(SessionStore, SessionFileGoesThroughTheDirectoryOpenedAtSignIn) {
  auto created = NewSessionFileEncryptionKey();
  ASSERT_TRUE(created) << created.error().Message();
  const std::string moved = home_.Dir() + "/moved";
  const std::string elsewhere = home_.Dir() + "/elsewhere";
  // The handle in created->Dir stays with the directory under its new name, while the old path
  // becomes free for the link.
  fs::rename(SessionDir(), moved);
  fs::create_directory(elsewhere);
  // The link's target gets owner-only permissions, so that the link itself is the one reason left
  // for refusing it.
  fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directory_symlink(elsewhere, SessionDir());

  LmrSession s = NewOpSession("https://t.lumora.com", "sid", Filled(1), Filled(9));
  ASSERT_TRUE(s.SaveToFile(created->Key, created->Dir));
  const std::string name = "." + created->Key.KID;
  EXPECT_TRUE(fs::exists(moved + "/" + name));
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // The token is good and its file exists in the moved directory, but Init opens the directory
  // before it asks any source.
  auto resumed = ResumeWith({created->Token});
  ASSERT_FALSE(resumed);
  EXPECT_EQ(resumed.error().Message(),
            "refusing to use directory " + SessionDir() + ": it is a symbolic link");

  // Put back, the session resumes, and its file is removed through the handle it came with.
  fs::remove(SessionDir());
  // The remove before this took away the link and not its target, so the original directory can
  // have its name back.
  fs::rename(moved, SessionDir());
  resumed = ResumeWith({created->Token});
  ASSERT_TRUE(resumed) << resumed.error().Message();
  EXPECT_EQ(resumed->Session.UUID, "sid");
  EXPECT_EQ(resumed->Dir.Remove(name).value_or(false), true);
  EXPECT_FALSE(fs::exists(created->Path));
}

TEST_F(SessionStore, ResumeRefreshesAndSweepsIdleFiles) {
  std::string token = SignIn("current");
  SignIn("idle");
  SignIn("recent");
  SetAccessed(paths_["current"], MinutesAgo(45));  // stale, but refreshed before the sweep
  // Half a minute on either side of the limit decides the outcome: 30.5 is more than 30 and goes,
  // 29.5 stays as long as the test reaches the sweep within 30 seconds.
  SetAccessed(paths_["idle"], MinutesAgo(30.5));
  SetAccessed(paths_["recent"], MinutesAgo(29.5));
  std::string junk = SessionDir() + "/.junk";
  ASSERT_TRUE(platform::WriteFileAtomic(junk, "not a session file"));
  // The sweep must pass over entries it cannot read as a file, such as this one, and over those it
  // cannot parse, such as .junk.
  fs::create_directory(SessionDir() + "/subdir");

  Time before = Time::Now();
  auto resumed = ResumeWith({token});
  ASSERT_TRUE(resumed) << resumed.error().Message();
  EXPECT_EQ(resumed->Session.UUID, "current");

  auto current = json::Unmarshal<EncSessionData>(*platform::ReadFile(paths_["current"]));
  ASSERT_TRUE(current);
  EXPECT_GE(current->Accessed, before);
  struct stat st {};
  ASSERT_EQ(stat(paths_["current"].c_str(), &st), 0);
  // The refresh replaces the file, so its mode has to be set again and is checked again.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(paths_["idle"]));
  EXPECT_TRUE(fs::exists(paths_["recent"]));
  EXPECT_TRUE(fs::exists(junk));
  EXPECT_TRUE(fs::is_directory(SessionDir() + "/subdir"));

  // Exactly 30 minutes idle survives; a file without "accessed" counts as idle since year 1.
  Time now = Time::Now();
  // With equal nanoseconds the difference is exactly 1800 s, or 30 minutes, and the sweep removes
  // only what is above 30.
  SetAccessed(paths_["recent"], Time(now.Unix() - 1800, now.Nanos(), 0));
  std::string no_time = SessionDir() + "/.no-time";
  ASSERT_TRUE(platform::WriteFileAtomic(no_time, R"({"kid":"x"})"));
  SweepSessionFiles(SessionDir(), now);
  EXPECT_TRUE(fs::exists(paths_["recent"]));
  EXPECT_FALSE(fs::exists(no_time));
}

// A shared folder that cannot be used sends a sign-in to the user's own folder, in the runtime
// directory when that is private, else in the cache directory; later resumes and sign-ins stay
// there, and that folder too is refused once it is unsafe.
TEST_F(SessionStore, SignInMovesToTheUsersOwnFolderAndStaysThere) {
  const std::string run = home_.Dir() + "/run";
  fs::create_directory(run);
  struct Case {
    const char* name;
    std::optional<std::string> runtime;  // XDG_RUNTIME_DIR
    mode_t runtime_mode;
    std::optional<std::string> cache;  // XDG_CACHE_HOME
    std::string own;
  } cases[] = {
      {"private runtime directory", run, 0700, std::nullopt, run + "/com.tarnwick.lmr"},
      {"runtime directory others may enter", run, 0711, std::nullopt,
       home_.Dir() + "/.cache/com.tarnwick.lmr"},
      {"relative runtime directory", "run", 0700, std::nullopt,
       home_.Dir() + "/.cache/com.tarnwick.lmr"},
      {"no runtime directory, a cache directory", std::nullopt, 0700, home_.Dir() + "/cache",
       home_.Dir() + "/cache/com.tarnwick.lmr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    ScopedEnv cache("XDG_CACHE_HOME", c.cache);
    chmod(run.c_str(), c.runtime_mode);
    ASSERT_EQ(OwnSessionDirPath(), c.own);
    fs::create_directory(SessionDir());
    chmod(SessionDir().c_str(), 0777);

    std::string token = SignIn("moved");
    EXPECT_EQ(paths_["moved"], c.own + "/" + fs::path(paths_["moved"]).filename().string());
    EXPECT_TRUE(fs::is_empty(SessionDir()));
    struct stat st {};
    ASSERT_EQ(lstat(c.own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Found there, also once the shared place is free again, which then stays unused.
    auto resumed = ResumeWith({token});
    ASSERT_TRUE(resumed) << resumed.error().Message();
    EXPECT_EQ(resumed->Dir.Path(), c.own);
    fs::remove(SessionDir());
    resumed = ResumeWith({token});
    ASSERT_TRUE(resumed) << resumed.error().Message();
    EXPECT_EQ(resumed->Dir.Path(), c.own);
    SignIn("again");
    EXPECT_EQ(fs::path(paths_["again"]).parent_path(), c.own);
    EXPECT_FALSE(fs::exists(SessionDir()));

    chmod(c.own.c_str(), 0770);
    resumed = ResumeWith({token});
    ASSERT_FALSE(resumed);
    EXPECT_EQ(resumed.error().Message(),
              "refusing to use directory " + c.own + ": it is writable by group or others");
    EXPECT_FALSE(NewSessionFileEncryptionKey());
    fs::remove_all(c.own);
  }
}

TEST_F(SessionStore, RefusesUnsafeSessionDirectory) {
  fs::path dir = SessionDir();
  fs::path elsewhere = home_.Dir() + "/elsewhere";
  fs::create_directory(elsewhere);
  fs::permissions(elsewhere, fs::perms::owner_all);

  struct Case {
    const char* name;
    std::function<void()> make;
    std::string why;
  } cases[] = {
      {"symbolic link", [&] { fs::create_directory_symlink(elsewhere, dir); },
       "it is a symbolic link"},
      {"group writable",
       [&] {
         fs::create_directory(dir);
         chmod(dir.c_str(), 0770);
       },
       "it is writable by group or others"},
      {"others writable",
       [&] {
         fs::create_directory(dir);
         chmod(dir.c_str(), 0703);
       },
       "it is writable by group or others"},
      {"another user's",
       [&] {
         fs::create_directory(dir);
         chmod(dir.c_str(), 0700);
         if (chown(dir.c_str(), getuid() + 1, getgid()) != 0) fs::remove(dir);
       },
       "it is owned by another user"},
      {"not a directory", [&] { std::ofstream(dir) << "x"; }, "it is not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    if (!fs::exists(fs::symlink_status(dir))) continue;  // chown needs privileges we lack
    std::string want = "refusing to use directory " + dir.string() + ": " + c.why;
    auto got = GetSessionDir();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), want);
    // A resume fails with that error rather than with "not signed in".
    auto resumed = ResumeWith({std::string(43, 'x')});
    ASSERT_FALSE(resumed);
    EXPECT_EQ(resumed.error().Message(), want);
    // A sign-in leaves it alone and keeps its session in the user's own folder.
    auto created = NewSessionFileEncryptionKey();
    ASSERT_TRUE(created) << created.error().Message();
    EXPECT_EQ(created->Dir.Path(), OwnSessionDirPath());
    fs::remove_all(OwnSessionDirPath());
    fs::remove(dir);
  }
  // With nothing in the way the directory is made, owner-only whatever the creation mask.
  mode_t old_mask = umask(0);
  auto made = GetSessionDir();
  umask(old_mask);
  ASSERT_TRUE(made) << made.error().Message();
  struct stat st {};
  ASSERT_EQ(lstat(made->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace lmr::session
