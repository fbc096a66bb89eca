/*
 * Checks how arguments and environment become LogFlags, and what a logger then writes.
 * LogFlagsTest goes through InitLogFlags, whose inputs are global to the process, so the fixture
 * clears them around each test. The Logger tests fill in LogFlags by hand and read the output back
 * from Capture, an in-memory stream that the logger uses but does not own.
 */
#include "log/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "flag/flag.h"

namespace lmr::log {
namespace {

using ::testing::MatchesRegex;

class LogFlagsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A value inherited from the caller's environment could force level 4 on every case.
    unsetenv("LMR_LOG_UNSAFE_DEV");
    setenv("HOME", "/home/someone", 1);
  }
  void TearDown() override {
    flag::SetProcessArgs({});
    unsetenv("LMR_LOG_UNSAFE_DEV");
  }
  LogFlags With(std::vector<std::string> args) {
    // The program name comes first, as in argv.
    args.insert(args.begin(), "lmr");
    flag::SetProcessArgs(std::move(args));
    return InitLogFlags();
  }
};

TEST_F(LogFlagsTest, LevelOutputAndFileFallBackAsDesigned) {
  struct Case {
    std::vector<std::string> args;
    int level, output;
  };
  // A level that is above 3, not a whole number or too large for an int becomes 1. Only the upper
  // end is checked, so -1 passes through. The last row shows that flag names match in any case.
  const Case cases[] = {
      {{"list", "items"}, 1, 0},    {{"--log-level=3", "--log-output=1"}, 3, 1},
      {{"--log-level=2"}, 2, 0},    {{"--log-level=9"}, 1, 0},
      {{"--log-level=x"}, 1, 0},    {{"--log-level="}, 1, 0},
      {{"--log-level=0"}, 0, 0},    {{"--log-level=-1"}, -1, 0},
      {{"--log-level=+2"}, 2, 0},   {{"--log-level=99999999999999999999"}, 1, 0},
      {{"--log-level", "3"}, 1, 0},  // a value after a space is not the flag's value
      {{"--log-output=7"}, 1, 7},    // no range check
      {{"--log-output=two"}, 1, 0}, {{"--LOG-OUTPUT=2"}, 1, 2},
  };
  for (const Case& c : cases) {
    LogFlags f = With(c.args);
    EXPECT_EQ(f.Level, c.level) << ::testing::PrintToString(c.args);
    EXPECT_EQ(f.Output, c.output) << ::testing::PrintToString(c.args);
  }
  EXPECT_EQ(With({}).File, "/home/someone/.lmr/lmr.log");
  EXPECT_EQ(With({"--log-file="}).File, "/home/someone/.lmr/lmr.log");
  EXPECT_EQ(With({"--log-file=/tmp/x.log"}).File, "/tmp/x.log");
}

TEST_F(LogFlagsTest, OnlyTheExactDevValueRaisesTheLevelToDebug) {
  setenv("LMR_LOG_UNSAFE_DEV", "KVX_TRQ_WIMBLY_ZEK_CHOPS", 1);
  // The variable is applied after the flags, so it overrides even a level of 0.
  EXPECT_EQ(With({"--log-level=0"}).Level, 4);
  setenv("LMR_LOG_UNSAFE_DEV", "kvx_trq_wimbly_zek_chops", 1);
  EXPECT_EQ(With({"--log-level=2"}).Level, 2);
}

// Collects what a logger writes.
class Capture {
 public:
  Capture() : file_(open_memstream(&buf_, &size_)) {}
  ~Capture() {
    // Closing comes first because the stream still uses the buffer; after that the buffer is the
    // caller's to free.
    std::fclose(file_);
    std::free(buf_);
  }
  std::FILE* file() { return file_; }
  std::string text() {
    // buf_ and size_ are only brought up to date by a flush or close, so this is needed even when
    // the logger wrote nothing.
    std::fflush(file_);
    return std::string(buf_, size_);
  }

 private:
  char* buf_ = nullptr;
  std::size_t size_ = 0;
  // Declared last, so that buf_ and size_ are initialised before open_memstream receives their
  // addresses.
  std::FILE* file_;
};

TEST(Logger, WritesLinesUpToItsLevelInTheFixedFormat) {
  Capture file;
  LMRLogger logger = NewLogger(file.file(), LogFlags{"", 2, kLogFile});
  logger.LogErr(Error::WithCode(401, "Unauthorized"));
  logger.LogErrString("plain %s %d");
  logger.LogWarn("careful");
  logger.LogInfo("not shown");
  logger.LogDevUnsafe("not shown");
  // MatchesRegex must match the whole text, so a line from LogInfo or LogDevUnsafe would fail the
  // test as well.
  const char* stamp = R"(\[LOG\] [0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} )";
  EXPECT_THAT(file.text(), MatchesRegex(std::string(stamp) + R"(\(ERROR\) 401: Unauthorized
)" + stamp + R"(\(ERROR\) plain %s %d
)" + stamp + R"(\(WARN\) careful
)"));
}

TEST(Logger, EscapesControlCharactersButKeepsTheLayoutOfMessages) {
  Capture file;
  LMRLogger logger = NewLogger(file.file(), LogFlags{"", 2, kLogFile});
  // ESC and BEL would steer a terminal and the carriage return would let "forged" overwrite the
  // line; all three must come out as visible escapes.
  logger.LogErr(Error("KID \x1b]0;owned\a\x1b[2J\rforged"));
  logger.LogWarn("Unable to decrypt vault with uuid \x1b[31mred\x9b");
  // Line breaks and tabs pass unchanged, so the second line carries no stamp of its own.
  logger.LogErrString("two lines:\n\tsecond");
  const char* stamp = R"(\[LOG\] [0-9/]{10} [0-9:]{8} )";
  EXPECT_THAT(file.text(), MatchesRegex(std::string(stamp) +
                                        R"(\(ERROR\) KID \\x1b]0;owned\\x07\\x1b\[2J\\rforged
)" + stamp + R"(\(WARN\) Unable to decrypt vault with uuid \\x1b\[31mred\\x9b
)" + stamp + "\\(ERROR\\) two lines:\n\tsecond\n"));
}

TEST(Logger, DestinationFollowsTheOutputMode) {
  Capture file;
  EXPECT_EQ(NewLogger(file.file(), LogFlags{"", 1, kLogFile}).Output(), file.file());
  EXPECT_EQ(NewLogger(nullptr, LogFlags{"", 1, kLogFile}).Output(), nullptr);
  EXPECT_EQ(NewLogger(file.file(), LogFlags{"", 1, kStdout}).Output(), stdout);
  EXPECT_EQ(NewLogger(file.file(), LogFlags{"", 1, kDiscard}).Output(), nullptr);
  EXPECT_EQ(NewLogger(file.file(), LogFlags{"", 1, 5}).Output(), nullptr);

  // The level already allows debug lines, so only the destination holds them back. "dropped" is
  // not kept for later: after SetOutput just "kept" appears.
  LMRLogger logger = NewLogger(nullptr, LogFlags{"", 4, kDiscard});
  logger.LogErrString("dropped");
  logger.SetOutput(file.file());
  logger.LogDevUnsafe("kept");
  EXPECT_THAT(file.text(), MatchesRegex(R"(\[LOG\] [0-9/]{10} [0-9:]{8} \(DEBUG\) kept
)"));
}

TEST(Logger, LevelZeroOrBelowWritesNothing) {
  Capture file;
  // The lowest threshold is 1, for errors, so both levels silence even those.
  for (int level : {0, -1}) {
    LMRLogger logger = NewLogger(file.file(), LogFlags{"", level, kLogFile});
    logger.LogErrString("nothing");
  }
  EXPECT_EQ(file.text(), "");
}

}  // namespace
}  // namespace lmr::log
