// Damaged or strange local files: the session file, the configuration file, the device file and
// the session directory cut short, not JSON, of the wrong JSON types, replaced by links, FIFOs,
// devices or directories, or owned by someone else. Every run ends with a clear outcome: the
// designed fallback, or one error line and nothing on standard output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "harness.h"
#include "service.h"

namespace lmr::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::MatchesRegex;

constexpr const char* kNotSignedInPattern =
    "You are not currently signed in\\. Please run `lmr signin --help` for instructions";
constexpr uid_t kSomeoneElse = 4242;

void Write(const fs::path& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// The content of a regular file; a FIFO or a device is not opened.
std::string Snapshot(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return "(not a regular file)";
  return ReadFileOrEmpty(path);
}

class HostileFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.emplace(sandbox_);
    ASSERT_TRUE(service_->ok()) << service_->error();
    token_ = service_->SignIn("dev");
    ASSERT_FALSE(token_.empty());
    ASSERT_EQ(Lmr().status, 0);  // the device file exists from here on
    for (const auto& e : fs::directory_iterator(SessionDir())) session_ = e.path();
    config_ = fs::path(sandbox_.ConfigHome()) / ".lmr" / "config";
    device_ = fs::path(sandbox_.ConfigHome()) / ".lmr" / ".device";
    for (const fs::path& p : {session_, config_, device_}) saved_[p] = ReadFileOrEmpty(p);
  }

  fs::path SessionDir() const {
    return fs::path(sandbox_.TmpDir()) / (std::to_string(::getuid()) + ".com.tarnwick.lmr");
  }

  // Puts every file back as it was after sign-in.
  void Restore() {
    fs::permissions(SessionDir(), fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_EQ(::lchown(SessionDir().c_str(), ::getuid(), ::getgid()), 0);
    for (const auto& [path, data] : saved_) {
      fs::remove_all(path);
      Write(path, data);
      fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    }
  }

  RunResult Lmr() const { return service_->Lmr({"get", "account"}, {{"LMR_SESSION_dev", token_}}); }

  Sandbox sandbox_;
  std::optional<Service> service_;
  std::string token_;
  fs::path session_, config_, device_;
  std::map<fs::path, std::string> saved_;
};

TEST_F(HostileFilesTest, DamagedFilesGiveTheFallbackOrOneErrorLine) {
  const bool root = ::getuid() == 0;
  auto link_to_copy = [](const fs::path& p) {
    fs::path copy = p.string() + ".real";
    fs::copy_file(p, copy, fs::copy_options::overwrite_existing);
    fs::remove(p);
    fs::create_symlink(copy, p);
  };
  auto fifo = [](const fs::path& p) {
    fs::remove(p);
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
  };
  auto link_to_zero = [](const fs::path& p) {
    fs::remove(p);
    fs::create_symlink("/dev/zero", p);
  };
  auto truncate = [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); };
  auto chown_away = [](const fs::path& p) { ASSERT_EQ(::lchown(p.c_str(), kSomeoneElse, 0), 0); };

  struct Case {
    std::string name;
    std::function<void()> damage;
    int status;
    std::string error;  // regular expression after "(ERROR) "; unused when status is 0
  };
  const std::vector<Case> cases = {
      // The session file: read but not a well-formed payload ends the resume at once.
      {"session file cut in half", [&] { truncate(session_); }, 1,
       "unexpected end of JSON input"},
      {"session file not JSON", [&] { Write(session_, "hello"); }, 1, "invalid JSON at byte 1"},
      {"session file of the wrong JSON types",
       [&] { Write(session_, R"({"kid":5,"enc":[],"iv":{},"data":true,"accessed":1})"); }, 1,
       "json: field \"kid\": .+"},
      {"session file sealed under another key",
       [&] {
         Write(session_, R"({"kid":"other","enc":"A256GCM","iv":"AAAA","data":"AAAA",)"
                         R"("accessed":"2026-12-15T00:00:00Z"})");
       },
       1,
       "Attempting to decrypt message with KID other using KID [A-Za-z0-9_-]{27}\\. Client used "
       "wrong Key\\."},
      {"session file a symbolic link to a good copy", [&] { link_to_copy(session_); }, 0, ""},
      {"session file a FIFO", [&] { fifo(session_); }, 1, kNotSignedInPattern},
      {"session file a link to an endless device", [&] { link_to_zero(session_); }, 1,
       kNotSignedInPattern},
      {"session file a directory", [&] {
         fs::remove(session_);
         fs::create_directory(session_);
       },
       1, kNotSignedInPattern},
      // The configuration file names the latest account; unreadable, it names none.
      {"config cut in half", [&] { truncate(config_); }, 1, kNotSignedInPattern},
      {"config not JSON", [&] { Write(config_, "latest_signin = dev"); }, 1, kNotSignedInPattern},
      {"config of the wrong JSON types",
       [&] { Write(config_, R"({"latest_signin":["dev"],"accounts":{}})"); }, 1, kNotSignedInPattern},
      {"config a symbolic link to a good copy", [&] { link_to_copy(config_); }, 0, ""},
      {"config a FIFO", [&] { fifo(config_); }, 1, kNotSignedInPattern},
      {"config a link to an endless device", [&] { link_to_zero(config_); }, 1, kNotSignedInPattern},
      // The device file: read as far as it goes, or made anew when it cannot be read.
      {"device file cut short", [&] { truncate(device_); }, 0, ""},
      {"device file empty", [&] { Write(device_, ""); }, 0, ""},
      {"device file far too long", [&] { Write(device_, std::string(1 << 20, 'x')); }, 0, ""},
      {"device file a symbolic link to a good copy", [&] { link_to_copy(device_); }, 0, ""},
      {"device file a FIFO", [&] { fifo(device_); }, 0, ""},
      {"device file a link to an endless device", [&] { link_to_zero(device_); }, 0, ""},
      {"device file a directory", [&] {
         fs::remove(device_);
         fs::create_directory(device_);
       }, 1,
       "cannot identify this device to the server: cannot read or create the device identity "
       "file: .+"},
      // The session directory and what else lies in it.
      {"session directory writable by others",
       [&] { fs::permissions(SessionDir(), fs::perms::all, fs::perm_options::replace); }, 1,
       "refusing to use directory .+: it is writable by group or others"},
      {"a FIFO and an endless link beside the session file",
       [&] {
         ASSERT_EQ(::mkfifo((SessionDir() / ".fifo").c_str(), 0600), 0);
         fs::create_symlink("/dev/zero", SessionDir() / ".zero");
       },
       0, ""},
  };
  std::vector<Case> owned;
  if (root) {
    // Owned by someone else: the session directory is refused; files are what the owner of the
    // process may read, which root always can.
    owned = {
        {"session directory owned by someone else", [&] { chown_away(SessionDir()); }, 1,
         "refusing to use directory .+: it is owned by another user"},
        {"session file owned by someone else", [&] { chown_away(session_); }, 0, ""},
        {"config owned by someone else", [&] { chown_away(config_); }, 0, ""},
        {"device file owned by someone else", [&] { chown_away(device_); }, 0, ""},
    };
  }

  for (const std::vector<Case>* table : std::vector<const std::vector<Case>*>{&cases, &owned}) {
    for (const Case& c : *table) {
      SCOPED_TRACE(c.name);
      Restore();
      c.damage();
      const std::string config_before = Snapshot(config_);
      RunResult r = Lmr();
      EXPECT_EQ(r.status, c.status) << r.err;
      if (c.status == 0) {
        EXPECT_THAT(r.out, MatchesRegex("\\{.+\\}\n"));
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_THAT(r.err, MatchesRegex(kErrorLine + c.error + "\n"));
      }
      // Reading never rewrites the configuration, however it looks.
      EXPECT_EQ(Snapshot(config_), config_before);
      fs::remove(SessionDir() / ".fifo");
      fs::remove(SessionDir() / ".zero");
    }
  }
  Restore();
  EXPECT_EQ(Lmr().status, 0);
}

}  // namespace
}  // namespace lmr::e2e
