/*
 * Walks UTF-8 strings one code point at a time with ICU to compare, map or trim them. Next decodes
 * and moves the offset past what it read. MapCodePoints hands each decoded code point to a
 * mapping, writes the result with Append and copies undecodable bytes as they stand. EqualFold and
 * TrimSpace use Next directly, while NFKD converts the whole string for ICU's normalizer.
 */
#include "text/unicode.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace lmr::text {
namespace {

// Decodes the next code point; an invalid byte comes back as a negative value and advances one.
UChar32 Next(std::string_view s, std::size_t& i) {
  UChar32 c;
  int32_t pos = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
  i = static_cast<std::size_t>(pos);
  return c;
}

void Append(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  int32_t len = 0;
  UBool err = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buf), len, U8_MAX_LENGTH, c, err);
  if (!err) out.append(buf, static_cast<std::size_t>(len));
}

// Calls map once for each valid code point, from left to right; Title's running state depends on
// that order.
template <class Map>
std::string MapCodePoints(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i;
    UChar32 c = Next(s, i);
    if (c < 0) {
      out.append(s.substr(start, i - start));
    } else {
      Append(out, map(c));
    }
  }
  return out;
}

}  // namespace

bool IsSpace(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool EqualFold(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t ai = i, bj = j;
    UChar32 ca = Next(a, i);
    UChar32 cb = Next(b, j);
    // Undecodable bytes have no case folding, so the raw bytes on both sides must be identical.
    if (ca < 0 || cb < 0) {
      if (a.substr(ai, i - ai) != b.substr(bj, j - bj)) return false;
      continue;
    }
    if (ca != cb && u_foldCase(ca, U_FOLD_CASE_DEFAULT) != u_foldCase(cb, U_FOLD_CASE_DEFAULT)) {
      return false;
    }
  }
  // One string can end first: "abc" against "abcd" leaves j at 3 of 4, so they differ.
  return i == a.size() && j == b.size();
}

std::string ToUpper(std::string_view s) { return MapCodePoints(s, u_toupper); }

std::string ToLower(std::string_view s) { return MapCodePoints(s, u_tolower); }

std::string Title(std::string_view s) {
  bool at_word_start = true;
  return MapCodePoints(s, [&](UChar32 c) {
    bool continues_word = u_isalnum(c) || c == '_' || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
    UChar32 out = (at_word_start && u_isalpha(c)) ? u_totitle(c) : c;
    // Updated after out is chosen: in "wide-world" the "-" sets it, and "w" reads it before
    // clearing it.
    at_word_start = !continues_word;
    return out;
  });
}

std::string NFKD(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  if (U_FAILURE(status)) return std::string(s);
  // fromUTF8 replaces ill-formed bytes with U+FFFD, so they are not kept here as they are in the
  // case mappings.
  icu::UnicodeString in = icu::UnicodeString::fromUTF8(
      icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  icu::UnicodeString out = nfkd->normalize(in, status);
  if (U_FAILURE(status)) return std::string(s);
  std::string result;
  out.toUTF8String(result);
  return result;
}

std::string TrimSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t i = begin;
    UChar32 c = Next(s, i);
    if (c < 0 || !IsSpace(static_cast<char32_t>(c))) break;
    begin = i;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back over one UTF-8 sequence.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t i = start;
    UChar32 c = Next(s, i);
    // U+3000 is E3 80 80: start backs up to E3, and Next must then stop exactly at end. If it does
    // not, the tail is not one whole character and stays.
    if (c < 0 || i != end || !IsSpace(static_cast<char32_t>(c))) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

}  // namespace lmr::text
