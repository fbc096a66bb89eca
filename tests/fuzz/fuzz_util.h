// Helpers shared by the fuzz targets: splitting one input into several values and checks whose
// failure counts as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace lmr::fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every `sep`, at most `max_parts` pieces (the last keeps the rest).
inline std::vector<std::string> Split(std::string_view in, char sep, std::size_t max_parts) {
  std::vector<std::string> parts;
  while (parts.size() + 1 < max_parts) {
    auto at = in.find(sep);
    if (at == std::string_view::npos) break;
    parts.emplace_back(in.substr(0, at));
    in.remove_prefix(at + 1);
  }
  parts.emplace_back(in);
  return parts;
}

// A broken invariant: print what broke and stop, so libFuzzer keeps the input as a crash.
[[noreturn]] inline void Broken(const char* what, std::string_view detail, const char* file,
                                int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n  %.*s\n", file, line, what,
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace lmr::fuzz

#define LMR_FUZZ_CHECK(cond, detail)                                       \
  do {                                                                     \
    if (!(cond)) ::lmr::fuzz::Broken(#cond, (detail), __FILE__, __LINE__); \
  } while (0)
