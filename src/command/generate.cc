// `generate`: a password from the cryptographic random source, for scripts that need one
// without another program. It needs no session and makes no request.
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "command/table.h"
#include "crypto/random.h"
#include "flag/flag.h"
#include "util/bytes.h"
#include "util/quote.h"

namespace lmr::command {

namespace {

constexpr std::size_t kMinLength = 8, kMaxLength = 128, kDefaultLength = 24;
constexpr flag::Flag kGenerateLength{"length", "<n>",
                                     "the number of characters, 8 to 128 (default 24)"};
constexpr flag::Flag kGenerateCharacters{
    "characters", "<classes>", "letters, digits, symbols, comma-separated (default all)"};

struct CharacterClass {
  std::string_view Name;
  std::string_view Characters;
};

// The ASCII punctuation marks without the quotes, the backslash and the backquote, which
// shells and configuration files would read as their own.
constexpr CharacterClass kClasses[] = {
    {"letters", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"},
    {"digits", "0123456789"},
    {"symbols", "!#$%&()*+,-./:;<=>?@[]^_{|}~"},
};

Result<std::size_t> LengthFlag() {
  auto text = flag::CheckFlag(kGenerateLength);
  if (!text) return kDefaultLength;
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  if (text->empty() || ec != std::errc() || end != text->data() + text->size() || n < kMinLength ||
      n > kMaxLength) {
    return Fail("--length takes a whole number from 8 to 128, not " + Quote(*text));
  }
  return n;
}

Result<std::vector<CharacterClass>> CharactersFlag() {
  auto text = flag::CheckFlag(kGenerateCharacters);
  if (!text) return std::vector<CharacterClass>(std::begin(kClasses), std::end(kClasses));
  std::vector<CharacterClass> chosen;
  std::string_view rest = *text;
  for (;;) {
    std::string_view name = rest.substr(0, rest.find(','));
    const CharacterClass* found = nullptr;
    for (const CharacterClass& c : kClasses) {
      if (c.Name == name) found = &c;
    }
    if (!found) {
      return Fail("--characters takes letters, digits and symbols, comma-separated, not " +
                  Quote(*text));
    }
    bool again = false;
    for (const CharacterClass& c : chosen) again = again || c.Name == found->Name;
    if (!again) chosen.push_back(*found);
    if (name.size() == rest.size()) break;
    rest.remove_prefix(name.size() + 1);
  }
  return chosen;
}

bool HasEveryClass(const SecretString& password, const std::vector<CharacterClass>& classes) {
  for (const CharacterClass& c : classes) {
    if (password.view().find_first_of(c.Characters) == std::string_view::npos) return false;
  }
  return true;
}

// Each character is drawn alone and uniformly from all the chosen characters: random bytes
// from the top of the range that a whole number of alphabets does not fill are drawn again
// rather than folded in. A password that misses a class is drawn again whole, so that no
// position is more likely than another to hold a given class.
Result<SecretString> NewPassword(std::size_t length, const std::vector<CharacterClass>& classes) {
  std::string alphabet;
  for (const CharacterClass& c : classes) alphabet += c.Characters;
  const std::size_t n = alphabet.size();
  const std::size_t limit = 256 - 256 % n;
  SecretString password;
  password.reserve(length + 1);  // and the line end, so that it never moves
  do {
    password.clear();
    while (password.size() < length) {
      auto bytes = crypto::RandomBytes(2 * length);
      if (!bytes) return Fail(bytes.error());
      for (std::uint8_t b : *bytes) {
        if (b >= limit) continue;
        password.push_back(alphabet[b % n]);
        if (password.size() == length) break;
      }
    }
  } while (!HasEveryClass(password, classes));
  return password;
}

Status Generate(Context& ctx) {
  auto length = LengthFlag();
  if (!length) return Fail(length.error());
  auto classes = CharactersFlag();
  if (!classes) return Fail(classes.error());
  auto password = NewPassword(*length, *classes);
  if (!password) return Fail(password.error());
  password->push_back('\n');
  ctx.Out << password->view();
  return {};
}

}  // namespace

const CommandRow kGenerate = {
    .Name = "generate",
    .Synopsis = "Generate a password.",
    .Help = R"(usage: lmr generate [--length=<n>] [--characters=<classes>]

Prints a new password drawn from the system's cryptographic random source: each
character is equally likely to be any of the chosen classes' characters, and
every chosen class appears at least once. No sign-in is needed.

Symbols are these ASCII punctuation marks: !#$%&()*+,-./:;<=>?@[]^_{|}~

Optional Flags:

   --length=<n> :             the number of characters, 8 to 128 (default 24)
   --characters=<classes> :   letters, digits, symbols, comma-separated (default all))",
    .Flags = {&kGenerateLength, &kGenerateCharacters},
    .Run = Generate,
};

}  // namespace lmr::command
