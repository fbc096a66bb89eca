// Test-only access to the known-answer values of an independent implementation, kept in
// tests/data/known-answers.json.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "testutil/json_doc.h"
#include "util/bytes.h"

namespace lmr::testing {

// The file is read and parsed on the first call only, and later calls share that document by const
// reference.
inline const testutil::Json& KnownAnswers() {
  static const testutil::Json data = [] {
    std::ifstream in(std::string(LMR_TEST_DATA_DIR) + "/known-answers.json");
    std::stringstream text;
    text << in.rdbuf();
    return testutil::Json::parse(text.str());
  }();
  return data;
}

template <class Container>
std::string Hex(const Container& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Elements are narrowed to unsigned bytes first, so a negative char still gives indexes from 0
  // to 15: 0xAF becomes "af".
  for (std::uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

inline Bytes FromHex(std::string_view hex) {
  Bytes out;
  // Takes two digits at a time; a last digit without a partner is ignored, so "a1b" gives the
  // single byte 0xA1.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

}  // namespace lmr::testing
