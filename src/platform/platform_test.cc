#include "platform/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "testutil/scoped_env.h"
#include "testutil/scratch_home.h"

namespace lmr::platform {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Once opened and checked, the directory is used through its handle: renaming it away and
// putting a symbolic link to another directory in its place redirects no read, write, rename
// or removal.
TEST(Dir, FilesGoThroughTheHandleEvenWhenThePathIsSwappedForALink) {
  testutil::ScratchHome home;
  const std::string path = home.Dir() + "/state";
  const std::string moved = home.Dir() + "/moved";
  const std::string elsewhere = home.Dir() + "/elsewhere";
  auto dir = Dir::OpenPrivate(path);
  ASSERT_TRUE(dir) << dir.error().Message();
  EXPECT_EQ(ModeOf(path), 0700u);
  ASSERT_TRUE(dir->WriteFileAtomic(".old", "old"));

  fs::rename(path, moved);
  fs::create_directory(elsewhere);
  std::ofstream(elsewhere + "/.old") << "planted";
  fs::create_directory_symlink(elsewhere, path);

  ASSERT_TRUE(dir->WriteFileAtomic(".new", "new", 0600));
  EXPECT_EQ(ReadFile(moved + "/.new").value_or(""), "new");
  EXPECT_FALSE(fs::exists(elsewhere + "/.new"));
  EXPECT_EQ(ModeOf(moved + "/.new"), 0600u);
  ASSERT_TRUE(dir->WriteFileAtomic(".new", "replaced"));
  EXPECT_EQ(ReadFile(moved + "/.new").value_or(""), "replaced");

  EXPECT_EQ(dir->ReadFile(".old").value_or(""), "old");
  auto names = dir->FileNames();
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{".new", ".old"}));  // no temporary file left

  EXPECT_EQ(dir->Remove(".old").value_or(false), true);
  EXPECT_FALSE(fs::exists(moved + "/.old"));
  EXPECT_TRUE(fs::exists(elsewhere + "/.old"));
  EXPECT_EQ(dir->Remove(".old").value_or(true), false);  // already gone

  // Opening the path again meets the link and refuses it.
  auto again = Dir::OpenPrivate(path);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "refusing to use directory " + path + ": it is a symbolic link");
}

TEST(Dir, RefusesUnsafeDirectories) {
  testutil::ScratchHome home;
  const std::string path = home.Dir() + "/state";
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* why;
  } cases[] = {
      {"symbolic link to a private directory",
       [&] {
         fs::create_directory(home.Dir() + "/real");
         fs::permissions(home.Dir() + "/real", fs::perms::owner_all, fs::perm_options::replace);
         fs::create_directory_symlink(home.Dir() + "/real", path);
       },
       "it is a symbolic link"},
      {"group writable", [&] { fs::create_directory(path); chmod(path.c_str(), 0770); },
       "it is writable by group or others"},
      {"others writable", [&] { fs::create_directory(path); chmod(path.c_str(), 0707); },
       "it is writable by group or others"},
      {"a file", [&] { std::ofstream(path) << "x"; }, "it is not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    auto dir = Dir::OpenPrivate(path);
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().Message(), "refusing to use directory " + path + ": " + c.why);
    fs::remove(path);
  }
  // Readable by others is the owner's choice; only writing is refused.
  fs::create_directory(path);
  chmod(path.c_str(), 0755);
  EXPECT_TRUE(Dir::OpenPrivate(path));
}

// XDG_RUNTIME_DIR counts only as an absolute path to a directory of the user's own that no one
// else may enter; XDG_CACHE_HOME only as an absolute path.
TEST(UserDirs, RuntimeDirOnlyWhenPrivateCacheDirAfterXdg) {
  testutil::ScratchHome home;
  const std::string run = home.Dir() + "/run";
  fs::create_directory(run);
  std::ofstream(home.Dir() + "/file") << "x";
  struct Case {
    const char* name;
    std::optional<std::string> value;
    mode_t mode;
    bool used;
  } cases[] = {
      {"private directory", run, 0700, true},
      {"group may enter", run, 0710, false},
      {"others may read", run, 0704, false},
      {"relative path", "run", 0700, false},
      {"empty", "", 0700, false},
      {"unset", std::nullopt, 0700, false},
      {"missing", home.Dir() + "/none", 0700, false},
      {"a file", home.Dir() + "/file", 0700, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::ScopedEnv env("XDG_RUNTIME_DIR", c.value);
    chmod(run.c_str(), c.mode);
    EXPECT_EQ(RuntimeDir(), c.used ? c.value : std::nullopt);
  }
  if (getuid() == 0) {
    testutil::ScopedEnv env("XDG_RUNTIME_DIR", run);
    chmod(run.c_str(), 0700);
    ASSERT_EQ(chown(run.c_str(), 65534, 65534), 0);
    EXPECT_EQ(RuntimeDir(), std::nullopt) << "another user's";
  }

  EXPECT_EQ(CacheDir(), home.Dir() + "/.cache");
  {
    testutil::ScopedEnv env("XDG_CACHE_HOME", "/somewhere/cache");
    EXPECT_EQ(CacheDir(), "/somewhere/cache");
  }
  testutil::ScopedEnv env("XDG_CACHE_HOME", "cache");
  EXPECT_EQ(CacheDir(), home.Dir() + "/.cache");
}

TEST(Dir, NamesStayInsideTheDirectory) {
  testutil::ScratchHome home;
  auto dir = Dir::OpenPrivate(home.Dir() + "/state");
  ASSERT_TRUE(dir) << dir.error().Message();
  std::ofstream(home.Dir() + "/outside") << "not in the directory";
  fs::create_directory(home.Dir() + "/state/subdir");

  for (const char* name : {"../outside", "subdir/x", "..", ".", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(dir->ReadFile(name));
    EXPECT_FALSE(dir->WriteFileAtomic(name, "x"));
    EXPECT_FALSE(dir->Remove(name));
  }
  EXPECT_EQ(ReadFile(home.Dir() + "/outside").value_or(""), "not in the directory");
  EXPECT_FALSE(fs::exists(home.Dir() + "/state/subdir/x"));
  EXPECT_FALSE(dir->Remove("subdir"));  // a directory is not a file to remove
  auto names = dir->FileNames();
  ASSERT_TRUE(names);
  EXPECT_TRUE(names->empty());  // directories are not listed
}

}  // namespace
}  // namespace lmr::platform
