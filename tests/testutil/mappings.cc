/*
 * Finds the mapping around an address by scanning /proc/self/smaps from the top: first the header
 * line whose range holds it, then the next VmFlags line.
 */
#include "testutil/mappings.h"

#include <fstream>
#include <sstream>

namespace lmr::testutil {

// Compares whole words, so part of a flag does not match.
bool Mapping::Has(std::string_view flag) const {
  std::istringstream words(flags);
  for (std::string word; words >> word;) {
    if (word == flag) return true;
  }
  return false;
}

Mapping MappingOf(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  Mapping m;
  for (std::string line; std::getline(smaps, line);) {
    if (inside && line.starts_with("VmFlags:")) {
      m.flags = line.substr(8);
      return m;
    }
    std::istringstream range(line);
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    // Detail lines such as "Size:" do not parse as hex-dash-hex, so only headers get through.
    if (!inside && range >> std::hex >> start >> dash >> end && dash == '-' && start <= at &&
        at < end) {
      m.start = start;
      m.end = end;
      inside = true;
    }
  }
  return m;
}

}  // namespace lmr::testutil
