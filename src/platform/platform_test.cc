#include "platform/platform.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "testutil/scoped_env.h"
#include "testutil/scratch_home.h"

namespace lmr::platform {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask keeps the
// permission, setuid, setgid and sticky bits and drops the file type, so a 0700 directory compares
// equal to 0700.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::vector<std::string> SortedNames(const Dir& dir) {
  auto names = dir.FileNames();
  EXPECT_TRUE(names);
  std::vector<std::string> out = names.value_or(std::vector<std::string>{});
  std::sort(out.begin(), out.end());
  return out;
}

// Sets the time of last change of `path` itself (not of what a link points to) `seconds` back.
void Age(const std::string& path, int seconds) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

constexpr TempFile kBothKinds[] = {TempFile::kUnnamedWhereSupported, TempFile::kNamed};
const char* KindName(TempFile t) { return t == TempFile::kNamed ? "named" : "unnamed"; }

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

  // From here the path leads to the other directory while the handle still refers to the moved
  // one. Both hold a .old with different text, so a read that went by path would return "planted".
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
  // Directory order is unspecified, so the names are sorted before comparing.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{".new", ".old"}));  // no temporary file left

  // The fallback is the opposite of the expected value, so an error fails the check as well as a
  // wrong answer.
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
         // The target gets mode 0700 whatever the umask, leaving the link itself as the only
         // ground for refusal.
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
    // Removes the link itself, not its target, so the next case can create the path afresh.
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

  // The first two names have existing parents, so a plain relative open or create could succeed;
  // the refusal has to come from the name.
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

// Both kinds of temporary file keep the guarantees of an atomic write: the mode asked for,
// whatever the creation mask; the last writer wins; and a write that fails (a file size limit,
// as a full disk would, or a rename over a directory) leaves the old file as it was and no
// temporary file behind.
TEST(AtomicWrite, BothKindsReplaceWholeOrLeaveAllAsItWas) {
  testutil::ScratchHome home;
  auto dir = Dir::OpenPrivate(home.Dir() + "/state");
  ASSERT_TRUE(dir) << dir.error().Message();
  const mode_t saved_mask = umask(077);
  for (TempFile kind : kBothKinds) {
    SCOPED_TRACE(KindName(kind));
    ASSERT_TRUE(dir->WriteFileAtomic("f", "first", 0644, kind));
    EXPECT_EQ(ModeOf(home.Dir() + "/state/f"), 0644u);
    ASSERT_TRUE(dir->WriteFileAtomic("f", "second, longer", 0600, kind));
    EXPECT_EQ(dir->ReadFile("f").value_or(""), "second, longer");
    EXPECT_EQ(ModeOf(home.Dir() + "/state/f"), 0600u);

    // SIGXFSZ would end the process; ignored, the write fails with EFBIG instead.
    auto* saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved_limit{};
    getrlimit(RLIMIT_FSIZE, &saved_limit);
    rlimit small = saved_limit;
    small.rlim_cur = 4;
    setrlimit(RLIMIT_FSIZE, &small);
    Status cut = dir->WriteFileAtomic("f", "more than four bytes", 0600, kind);
    setrlimit(RLIMIT_FSIZE, &saved_limit);
    std::signal(SIGXFSZ, saved_handler);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().Message(), "write " + home.Dir() + "/state/f: File too large");

    fs::create_directory(home.Dir() + "/state/d");
    Status over_dir = dir->WriteFileAtomic("d", "x", 0600, kind);
    ASSERT_FALSE(over_dir);
    EXPECT_EQ(over_dir.error().Message(), "rename " + home.Dir() + "/state/d: Is a directory");

    EXPECT_EQ(dir->ReadFile("f").value_or(""), "second, longer");
    EXPECT_EQ(SortedNames(*dir), std::vector<std::string>{"f"});
    fs::remove(home.Dir() + "/state/d");
  }
  umask(saved_mask);
}

// A process killed in the middle of a write (here by exceeding a file size limit, which ends
// it as SIGKILL would, mid-write) leaves no file behind when the temporary file is unnamed,
// and one named temporary file otherwise, which the next clean-up removes once it is a
// minute old and never before.
TEST(AtomicWrite, WhatAKilledWriterLeavesIsRemovedOnceAMinuteOld) {
  testutil::ScratchHome home;
  auto dir = Dir::OpenPrivate(home.Dir() + "/state");
  ASSERT_TRUE(dir) << dir.error().Message();
  ASSERT_TRUE(dir->WriteFileAtomic("config", "old"));
  for (TempFile kind : kBothKinds) {
    SCOPED_TRACE(KindName(kind));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit no_core{0, 0}, small{4, 4};
      setrlimit(RLIMIT_CORE, &no_core);
      setrlimit(RLIMIT_FSIZE, &small);
      (void)dir->WriteFileAtomic("config", "more than four bytes", 0600, kind);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;

    std::vector<std::string> names = SortedNames(*dir);
    if (kind == TempFile::kNamed) {
      ASSERT_EQ(names.size(), 2u);
      EXPECT_EQ(names[0], "config");
      EXPECT_TRUE(names[1].starts_with("config.tmp-")) << names[1];
      dir->RemoveLeftoverTemporaryFiles();  // too young: it may be a write under way
      EXPECT_EQ(SortedNames(*dir), names);
      dir->RemoveLeftoverTemporaryFiles(std::chrono::system_clock::now() + std::chrono::minutes(2));
    }
    EXPECT_EQ(SortedNames(*dir), std::vector<std::string>{"config"});
    EXPECT_EQ(dir->ReadFile("config").value_or(""), "old");
  }
}

// Only lmr's own leftovers go: a regular file named as a named temporary file is, over a
// minute old. Anything else, however close its name, stays.
TEST(AtomicWrite, CleanUpTouchesNothingElse) {
  testutil::ScratchHome home;
  const std::string path = home.Dir() + "/state";
  auto dir = Dir::OpenPrivate(path);
  ASSERT_TRUE(dir) << dir.error().Message();
  const std::vector<std::string> gone = {"config.tmp-aB3dE9",
                                         ".Xy-_0123456789abcdefghijklmno.tmp-ZZZZZZ"};
  const std::vector<std::string> kept = {
      "config.tmp-young1",   // too young
      "notes.txt",           //
      ".tmp-abcdef",         // no name before the mark
      "config.tmp-abcde",    // five characters
      "config.tmp-abcdefg",  // seven
      "config.tmp-abc_ef",   // not a letter or digit
      "config.tmp-abcdef.bak",
  };
  for (const auto& name : gone) std::ofstream(path + "/" + name) << "x";
  for (const auto& name : kept) std::ofstream(path + "/" + name) << "x";
  fs::create_directory(path + "/dir.tmp-abcdef");
  std::ofstream(home.Dir() + "/target") << "the link's target";
  fs::create_symlink(home.Dir() + "/target", path + "/link.tmp-abcdef");
  for (const auto& e : fs::directory_iterator(path)) {
    if (e.path().filename() != "config.tmp-young1") Age(e.path(), 120);
  }
  Age(path + "/config.tmp-young1", 30);

  dir->RemoveLeftoverTemporaryFiles();
  std::vector<std::string> want = kept;
  want.push_back("link.tmp-abcdef");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(SortedNames(*dir), want);
  EXPECT_TRUE(fs::is_directory(path + "/dir.tmp-abcdef"));
  EXPECT_EQ(ReadFile(home.Dir() + "/target").value_or(""), "the link's target");
}

// The lock excludes every other holder, in this process or another, for as long as it lives;
// a waiter gets it as soon as it is released, or an error naming the lock file after its
// bounded wait. A holder that dies, even by SIGKILL, releases it.
TEST(Lock, ExclusiveBoundedAndReleasedByDeath) {
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  testutil::ScratchHome home;
  const std::string path = home.Dir() + "/state";
  auto dir = Dir::OpenPrivate(path);
  ASSERT_TRUE(dir) << dir.error().Message();

  std::optional<FileLock> held;
  {
    auto first = dir->Lock("x.lock", milliseconds(0));
    ASSERT_TRUE(first) << first.error().Message();
    held.emplace(std::move(*first));
  }
  EXPECT_EQ(ModeOf(path + "/x.lock"), 0600u);
  auto start = Clock::now();
  auto refused = dir->Lock("x.lock", milliseconds(200));
  ASSERT_FALSE(refused);
  EXPECT_GE(Clock::now() - start, milliseconds(200));
  EXPECT_EQ(refused.error().Message(),
            "lock " + path + "/x.lock: held by another process for more than 200 ms");
  EXPECT_TRUE(dir->Lock("y.lock", milliseconds(0))) << "another lock file is another lock";

  // Released while a waiter waits: the waiter has it at once.
  std::thread release([&] {
    std::this_thread::sleep_for(milliseconds(150));
    held.reset();
  });
  start = Clock::now();
  auto waited = dir->Lock("x.lock", milliseconds(5000));
  const auto took = Clock::now() - start;
  release.join();
  ASSERT_TRUE(waited) << waited.error().Message();
  EXPECT_GE(took, milliseconds(100));
  EXPECT_LT(took, milliseconds(1000));
  waited = Fail("released");

  // Held by another process until SIGKILL ends it.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = dir->Lock("x.lock", milliseconds(0));
    char c = lock ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_FALSE(dir->Lock("x.lock", milliseconds(20)));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_TRUE(dir->Lock("x.lock", milliseconds(0)));
}

// The lock file is made by lmr or refused: a link or a FIFO in its place is not used, and
// opening the FIFO does not wait for a writer.
TEST(Lock, RefusesWhatIsNotItsOwnFile) {
  testutil::ScratchHome home;
  const std::string path = home.Dir() + "/state";
  auto dir = Dir::OpenPrivate(path);
  ASSERT_TRUE(dir) << dir.error().Message();
  std::ofstream(home.Dir() + "/elsewhere") << "kept";
  fs::create_symlink(home.Dir() + "/elsewhere", path + "/link.lock");
  ASSERT_EQ(mkfifo((path + "/fifo.lock").c_str(), 0600), 0);
  fs::create_symlink(home.Dir() + "/missing", path + "/dangling.lock");

  struct Case {
    const char* name;
    std::string error;
  } cases[] = {
      {"link.lock", "lock " + path + "/link.lock: Too many levels of symbolic links"},
      {"dangling.lock", "lock " + path + "/dangling.lock: Too many levels of symbolic links"},
      {"fifo.lock", "lock " + path + "/fifo.lock: not a regular file"},
      {"../x.lock", "lock " + path + "/../x.lock: not a file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto lock = dir->Lock(c.name, std::chrono::milliseconds(0));
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().Message(), c.error);
  }
  EXPECT_EQ(ReadFile(home.Dir() + "/elsewhere").value_or(""), "kept");
  EXPECT_FALSE(fs::exists(home.Dir() + "/missing"));
  EXPECT_FALSE(fs::exists(home.Dir() + "/x.lock"));
}

}  // namespace
}  // namespace lmr::platform
