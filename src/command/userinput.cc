#include "command/userinput.h"

#include <cstdio>
#include <optional>

#include "platform/platform.h"
#include "text/unicode.h"
#include "util/quote.h"

namespace lmr::command {
namespace {

constexpr std::size_t kChunk = 4096;

// Lines of standard input, read through a buffer of its own. Whatever it has read beyond the
// lines it returned is gone for later readers.
class StdinLines {
 public:
  struct Line {
    SecretString text;
    bool terminated = false;  // ended by "\n"
  };

  // The next line without its "\n" (and a "\r" before it), or nothing at end of input.
  // With a `max_len`, a longer line either stops reading (`too_long`) or, with `cut`, comes
  // back as its first `max_len` bytes.
  Result<std::optional<Line>> Next(std::size_t max_len, bool cut = false) {
    for (;;) {
      std::size_t nl = buf_.find('\n', scanned_);
      std::size_t len = nl == SecretString::npos ? buf_.size() : nl;
      if (max_len != 0 && len > max_len) {
        if (!cut) {
          too_long = true;
          return std::optional<Line>();
        }
        Line line{buf_.substr(0, max_len), false};
        buf_.erase(0, max_len);
        scanned_ = 0;
        return line;
      }
      if (nl != SecretString::npos) return Take(nl, true);
      scanned_ = buf_.size();
      if (eof_) {
        if (buf_.empty()) return std::optional<Line>();
        return Take(buf_.size(), false);
      }
      SecretString chunk(kChunk, '\0');
      auto got = platform::ReadStdin(chunk.data(), chunk.size());
      if (!got) {
        // A read error with an unfinished line pending is reported; otherwise input just ends.
        if (!buf_.empty()) return Fail(got.error());
        return std::optional<Line>();
      }
      if (*got == 0) eof_ = true;
      buf_.append(chunk.data(), *got);
    }
  }

  bool too_long = false;

 private:
  std::optional<Line> Take(std::size_t len, bool terminated) {
    Line line{buf_.substr(0, len), terminated};
    buf_.erase(0, terminated ? len + 1 : len);
    scanned_ = 0;
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
    return line;
  }

  SecretString buf_;
  std::size_t scanned_ = 0;
  bool eof_ = false;
};

void WriteAll(std::FILE* f, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

// Prompts name the account from the configuration file and list what the server sent: their
// control characters are escaped, the line breaks of a menu kept.
void WritePrompt(std::FILE* f, std::string_view prompt) {
  WriteAll(f, EscapeControls(prompt, "\n"));
}

std::string Prompt(std::string_view what, std::string_view email, std::string_view address) {
  return "Enter the " + std::string(what) + " for " + std::string(email) + " at " +
         trimScheme(address) + ": ";
}

}  // namespace

Result<SecretBytes> ReadSecurelyFromTTY(std::string_view prompt) {
  std::FILE* tty = platform::OpenTerminal();
  std::FILE* dest = tty ? tty : stderr;
  WritePrompt(dest, prompt);
  auto line = platform::ReadLineNoEcho();
  if (line) WriteAll(dest, "\n");
  if (tty) std::fclose(tty);
  if (!line) return Fail(line.error());
  return std::move(*line);
}

Result<SecretBytes> ReadInsecurelyFromStdin(std::string_view prompt) {
  WritePrompt(stderr, prompt);
  StdinLines lines;
  for (;;) {
    auto line = lines.Next(65536);
    if (!line) return Fail(line.error());
    if (!*line) return SecretBytes();
    if (!(*line)->text.empty()) return ToSecret((*line)->text);
  }
}

Result<SecretBytes> ReadSecretKey(std::string_view email, std::string_view address) {
  return ReadInsecurelyFromStdin(Prompt("Secret Key", email, address));
}

Result<SecretBytes> ReadPassword(std::string_view email, std::string_view address) {
  if (platform::StdinIsPipe()) {
    // One line; a longer one gives its first buffer's worth.
    StdinLines lines;
    auto line = lines.Next(kChunk, /*cut=*/true);
    if (line && *line && !(*line)->text.empty()) return ToSecret((*line)->text);
  }
  return ReadSecurelyFromTTY(Prompt("password", email, address));
}

std::string trimScheme(std::string_view address) {
  std::size_t at = address.find("://");
  if (at == std::string_view::npos) return std::string(address);
  return std::string(address.substr(at + 3));
}

Result<std::string> readFromPipe() {
  if (!platform::StdinIsPipe()) return Fail("No input found in pipe");
  std::string out;
  StdinLines lines;
  for (;;) {
    // No length limit: a long line is kept whole, since cutting it into separately trimmed
    // pieces would change string values inside it.
    auto line = lines.Next(0);
    if (!line || !*line || (*line)->text.empty()) break;
    out += text::TrimSpace(std::string_view((*line)->text.data(), (*line)->text.size()));
  }
  return out;
}

}  // namespace lmr::command
