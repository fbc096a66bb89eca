/*
 * Rewrites text with backslash escapes so it can be shown in messages. Both public functions walk
 * the text through ForEachCharacter, which decodes UTF-8 and hands over each character with its
 * original bytes; they differ in which characters they escape. Kept characters are copied as those
 * bytes, not encoded again.
 */
#include "util/quote.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>

namespace lmr {
namespace {

// The plain space is the one separator let through; others, such as the no-break space U+00A0,
// belong to none of the listed categories and get escaped.
bool IsPrint(UChar32 c) {
  if (c == ' ') return true;
  constexpr uint32_t kPrintable = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;
  return (U_GET_GC_MASK(c) & kPrintable) != 0;
}

// Calls `on(c, piece)` for each character of `text` with its bytes; for a byte that is not
// part of valid UTF-8, `c` is negative and `piece` is that one byte.
template <class F>
void ForEachCharacter(std::string_view text, F on) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    UChar32 c;
    int32_t pos = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), pos, static_cast<int32_t>(text.size()),
            c);
    i = static_cast<std::size_t>(pos);
    // One decoding step may pass over several bytes of a broken sequence, so they are reported one
    // by one and none is lost.
    if (c < 0) {
      for (std::size_t k = start; k < i; ++k) on(c, text.substr(k, 1));
    } else {
      on(c, text.substr(start, i - start));
    }
  }
}

void AppendHex(std::string& out, const char* format, unsigned value) {
  // The longest form used is "\U" with eight digits, 10 characters plus the terminator, which fits
  // in the 16 bytes.
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  out += buf;
}

// The short escape of \n, \r and \t, or nullptr.
const char* ShortEscape(UChar32 c) {
  switch (c) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return nullptr;
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  ForEachCharacter(s, [&](UChar32 c, std::string_view piece) {
    // The cast to unsigned char keeps a byte such as 0xE2 at two digits; a negative char would
    // widen to eight.
    if (c < 0) return AppendHex(out, "\\x%02x", static_cast<unsigned char>(piece[0]));
    if (const char* e = ShortEscape(c)) {
      out += e;
      return;
    }
    // The quote and the backslash are printable, so they must be handled before the IsPrint test
    // below.
    switch (c) {
      case '"': out += "\\\""; return;
      case '\\': out += "\\\\"; return;
      case '\a': out += "\\a"; return;
      case '\b': out += "\\b"; return;
      case '\f': out += "\\f"; return;
      case '\v': out += "\\v"; return;
      default: break;
    }
    if (IsPrint(c)) {
      out.append(piece);
    } else if (c < ' ' || c == 0x7f) {
      AppendHex(out, "\\x%02x", static_cast<unsigned>(c));
    } else if (c < 0x10000) {
      AppendHex(out, "\\u%04x", static_cast<unsigned>(c));
    } else {
      AppendHex(out, "\\U%08x", static_cast<unsigned>(c));
    }
  });
  out += '"';
  return out;
}

std::string EscapeControls(std::string_view text, std::string_view keep) {
  std::string out;
  out.reserve(text.size());
  ForEachCharacter(text, [&](UChar32 c, std::string_view piece) {
    if (c < 0) return AppendHex(out, "\\x%02x", static_cast<unsigned char>(piece[0]));
    const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
    // `keep` is searched byte by byte, so only ASCII characters are looked up. A C1 control cut
    // down to one byte could match part of a longer UTF-8 character there.
    if (!control || (c < 0x80 && keep.find(static_cast<char>(c)) != std::string_view::npos)) {
      out.append(piece);
    } else if (const char* e = ShortEscape(c)) {
      out += e;
    } else if (c < 0x80) {
      AppendHex(out, "\\x%02x", static_cast<unsigned>(c));
    } else {
      AppendHex(out, "\\u%04x", static_cast<unsigned>(c));
    }
  });
  return out;
}

}  // namespace lmr
