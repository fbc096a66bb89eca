/*
 * Tests the readers of standard input and of the terminal by swapping descriptor 0 underneath
 * them. StdinFrom puts a pipe or a temporary file there and restores the saved descriptor when it
 * goes out of scope, so each case starts with fresh input. The test of silent typing uses a
 * pseudo-terminal instead and restores the descriptor by hand. Descriptor 0 belongs to the whole
 * process, so these tests cannot run side by side in threads.
 */
#include "command/userinput.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace lmr::command {
namespace {

// Puts a pipe (or a regular file) in place of standard input for one test, feeding it `data`
// from a thread so that inputs larger than the pipe's capacity work too.
class StdinFrom {
 public:
  static StdinFrom Pipe(std::string data) { return StdinFrom(std::move(data), true); }
  static StdinFrom File(std::string data) { return StdinFrom(std::move(data), false); }
  ~StdinFrom() {
    // File starts no thread, so there may be nothing to join. A std::thread destroyed while still
    // joinable would end the program.
    if (writer_.joinable()) writer_.join();
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }
  StdinFrom(StdinFrom&& other) = default;

 private:
  StdinFrom(std::string data, bool pipe) : saved_(dup(STDIN_FILENO)) {
    if (pipe) {
      int fds[2];
      EXPECT_EQ(::pipe(fds), 0);
      dup2(fds[0], STDIN_FILENO);
      // Descriptor 0 is now the read end, so this first copy is no longer needed.
      close(fds[0]);
      writer_ = std::thread([fd = fds[1], data = std::move(data)] {
        std::size_t off = 0;
        while (off < data.size()) {
          ssize_t n = write(fd, data.data() + off, data.size() - off);
          if (n <= 0) break;
          off += static_cast<std::size_t>(n);
        }
        // The reader sees end of input only once the write end is closed; without this, a case
        // with no final line break would wait forever.
        close(fd);
      });
    } else {
      std::FILE* f = std::tmpfile();
      std::fwrite(data.data(), 1, data.size(), f);
      std::fflush(f);
      // Duplicated descriptors share one file offset. Writing left it at the end, so this rewind
      // makes descriptor 0 start at the first byte.
      lseek(fileno(f), 0, SEEK_SET);
      dup2(fileno(f), STDIN_FILENO);
      std::fclose(f);
    }
  }
  int saved_;
  std::thread writer_;
};

std::string Str(const SecretBytes& b) { return std::string(b.begin(), b.end()); }

TEST(ReadFromPipe, JoinsTrimmedLinesUpToTheFirstEmptyOne) {
  struct Case {
    std::string input, want;
  };
  const Case cases[] = {
      {"{\n  \"title\": \"a b\",\n  \"n\": 1\n}\n", "{\"title\": \"a b\",\"n\": 1}"},
      {"first\n\nsecond\n", "first"},
      {"  one \r\n\ttwo\xC2\xA0\r\n", "onetwo"},  // Unicode white space is trimmed too
      {"last line without end", "last line without end"},
      {"\nignored\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    auto in = StdinFrom::Pipe(c.input);
    auto got = readFromPipe();
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.input;
  }
}

TEST(ReadFromPipe, KeepsALongLineWhole) {
  // Spaces at every 4096-byte boundary would vanish if the line were cut and trimmed per piece.
  std::string value;
  while (value.size() < 20000) value += std::string(4095, 'x') + " ";
  // The loop stops at five blocks, 20,480 bytes, so each line takes several reads of 4,096 bytes.
  std::string line = "{\"notes\":\"" + value + "\"}";
  auto in = StdinFrom::Pipe("  " + line + "  \n" + line + "\n");
  auto got = readFromPipe();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, line + line);
}

TEST(ReadFromPipe, RefusesInputThatIsNotAPipe) {
  auto in = StdinFrom::File("{}\n");
  auto got = readFromPipe();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "No input found in pipe");
}

// Only the line ending is removed: the spaces around the key stay, and a line holding just "\r\n"
// counts as empty. The 70,000-byte line exceeds the limit of 65,536, which yields an empty result
// rather than an error, and "short" is not reached.
TEST(ReadInsecurelyFromStdin, ReturnsTheFirstNonEmptyLine) {
  struct Case {
    std::string input, want;
  };
  const Case cases[] = {
      {"\n\r\n A3-KEY \r\nnext\n", " A3-KEY "},
      {"only%s", "only%s"},
      {"\n\n", ""},
      {std::string(70000, 'k') + "\nshort\n", ""},  // an overlong line ends the read
  };
  for (const Case& c : cases) {
    auto in = StdinFrom::Pipe(c.input);
    auto got = ReadInsecurelyFromStdin("");
    ASSERT_TRUE(got);
    EXPECT_EQ(Str(*got), c.want);
  }
}

TEST(ReadPassword, TakesThePipedFirstLine) {
  {
    auto in = StdinFrom::Pipe("pa%ss word\r\nrest\n");
    auto got = ReadPassword("a@b.c", "https://x.example");
    ASSERT_TRUE(got);
    EXPECT_EQ(Str(*got), "pa%ss word");
  }
  {
    // 5,000 bytes exceed the 4,096 allowed, so the first 4,096 come back and the other 904 are
    // dropped.
    auto in = StdinFrom::Pipe(std::string(5000, 'p') + "\n");
    auto got = ReadPassword("a@b.c", "https://x.example");
    ASSERT_TRUE(got);
    EXPECT_EQ(Str(*got), std::string(4096, 'p'));
  }
}

TEST(ReadSecurelyFromTTY, ReadsALineWithoutEchoAndRestoresTheTerminal) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  int saved = dup(STDIN_FILENO);
  dup2(slave, STDIN_FILENO);

  // Type only once echo is off, as a person would after the prompt.
  std::thread typist([master] {
    termios t{};
    do {
      std::this_thread::yield();
      tcgetattr(master, &t);
    } while (t.c_lflag & ECHO);
    EXPECT_EQ(write(master, "s3cr%t\n", 7), 7);
  });
  auto got = ReadSecurelyFromTTY("");
  typist.join();
  termios after{};
  tcgetattr(STDIN_FILENO, &after);
  dup2(saved, STDIN_FILENO);
  close(saved);

  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(Str(*got), "s3cr%t");
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  // Nothing typed came back as echo.
  std::string echoed;
  pollfd p{master, POLLIN, 0};
  // The zero timeout ends the loop once nothing is waiting; a bare read would block while the
  // terminal is open.
  while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
    char buf[256];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    echoed.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(echoed.find("s3cr"), std::string::npos) << echoed;
  close(slave);
  close(master);
}

TEST(ReadSecurelyFromTTY, FailsWhenStandardInputIsNotATerminal) {
  auto in = StdinFrom::Pipe("secret\n");
  EXPECT_FALSE(ReadSecurelyFromTTY(""));
}

TEST(TrimScheme, RemovesUpToTheFirstSchemeSeparator) {
  EXPECT_EQ(trimScheme("https://my.lumora.com"), "my.lumora.com");
  EXPECT_EQ(trimScheme("my.lumora.com"), "my.lumora.com");
  EXPECT_EQ(trimScheme("a://b://c"), "b://c");
  EXPECT_EQ(trimScheme(""), "");
}

}  // namespace
}  // namespace lmr::command
