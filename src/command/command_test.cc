/*
 * Tests how ReturnError picks an exit status and where it writes the error, and how TrimHelp cuts
 * a text. In-memory streams stand in for standard error, standard output and the log file, so each
 * test can compare exactly what was written to each of them.
 */
#include "command/command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace lmr::command {
namespace {

using ::testing::MatchesRegex;

// A FILE whose written bytes can be read back as a string; it owns both the stream and the buffer
// behind it.
class MemFile {
 public:
  MemFile() : f(open_memstream(&buf_, &size_)) {}
  ~MemFile() {
    // Close before free: the stream uses the buffer until it is closed, and afterwards the buffer
    // is the caller's to release.
    std::fclose(f);
    std::free(buf_);
  }
  std::string Text() {
    // The buffer pointer and size are only up to date after a flush or close.
    std::fflush(f);
    return std::string(buf_, size_);
  }
  std::FILE* f;

 private:
  char* buf_ = nullptr;
  std::size_t size_ = 0;
};

// The prefix of an error line, with the time matched by shape since it changes from run to run.
constexpr const char* kLine =
    R"(\[LOG\] [0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \(ERROR\) )";

TEST(ReturnError, StatusIsTheCodeUnlessTheShellWouldSeeZero) {
  struct Case {
    Error err;
    int want;
  };
  // ReturnError hands 401 back whole, though a shell would see 401 - 256 = 145; 256, 512 and -256
  // have low 8 bits of zero and become 1.
  const Case cases[] = {
      {Error("plain"), 1},
      {Error::WithCode(401, "Unauthorized"), 401},
      {Error::WithCode(145, "x"), 145},
      {Error::WithCode(-1, "x"), -1},
      {Error::WithCode(0, "update failed"), 1},
      {Error::WithCode(256, "x"), 1},
      {Error::WithCode(512, "x"), 1},
      {Error::WithCode(-256, "x"), 1},
  };
  for (const Case& c : cases) {
    MemFile err;
    CommandMeta meta(log::NewLogger(nullptr, log::LogFlags{"", 1, log::kDiscard}));
    meta.ErrorOutput = err.f;
    EXPECT_EQ(meta.ReturnError(c.err), c.want) << c.err.Text();
  }
}

TEST(ReturnError, WritesTheErrorOnceWhereverTheLogGoes) {
  {  // defaults: only the copy on standard error
    MemFile err;
    CommandMeta meta(log::NewLogger(nullptr, log::LogFlags{"", 1, log::kDiscard}));
    meta.ErrorOutput = err.f;
    meta.ReturnError(Error::WithCode(401, "Unauthorized"));
    EXPECT_THAT(err.Text(), MatchesRegex(std::string(kLine) + "401: Unauthorized\n"));
  }
  {  // log file: the line goes to the file and to standard error, which stays the destination
    MemFile err, file;
    CommandMeta meta(log::NewLogger(file.f, log::LogFlags{"", 1, log::kLogFile}));
    meta.ErrorOutput = err.f;
    meta.ReturnError(Error("first"));
    EXPECT_THAT(file.Text(), MatchesRegex(std::string(kLine) + "first\n"));
    EXPECT_THAT(err.Text(), MatchesRegex(std::string(kLine) + "first\n"));
    meta.Log.LogErrString("later");
    EXPECT_THAT(err.Text(), MatchesRegex(std::string(kLine) + "first\n" + kLine + "later\n"));
  }
  {  // log to standard output: written there only
    MemFile err, out;
    CommandMeta meta(log::NewLogger(nullptr, log::LogFlags{"", 1, log::kStdout}));
    // Only the stream is swapped; the flags still say standard output, and that is what keeps
    // ReturnError from repeating the line.
    meta.Log.SetOutput(out.f);
    meta.ErrorOutput = err.f;
    meta.ReturnError(Error("once"));
    EXPECT_THAT(out.Text(), MatchesRegex(std::string(kLine) + "once\n"));
    EXPECT_EQ(err.Text(), "");
  }
  {  // log level 0: nothing anywhere, the status still returned
    MemFile err;
    CommandMeta meta(log::NewLogger(nullptr, log::LogFlags{"", 0, log::kDiscard}));
    meta.ErrorOutput = err.f;
    EXPECT_EQ(meta.ReturnError(Error::WithCode(3, "x")), 3);
    EXPECT_EQ(err.Text(), "");
  }
}

TEST(TrimHelp, RemovesOuterWhiteSpaceOnly) {
  // The blank line and the tab before "Body" lie inside the text and must survive.
  EXPECT_EQ(TrimHelp("\n  usage: lmr x\n\n\tBody\t\n \n"), "usage: lmr x\n\n\tBody");
  EXPECT_EQ(TrimHelp(" \n "), "");
}

}  // namespace
}  // namespace lmr::command
