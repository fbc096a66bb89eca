// This process's own memory map, for tests of where memory comes from and how it is kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lmr::testutil {

struct Mapping {
  std::uintptr_t start = 0, end = 0;      // [start, end); both 0 when no mapping holds the address
  std::string flags;                      // VmFlags of /proc/self/smaps: "rd wr mr mw me dd lo ..."
  bool Has(std::string_view flag) const;  // one of the flags, such as "dd" or "lo"
};

// The mapping that holds `address`.
Mapping MappingOf(const void* address);

// Under a user-mode emulator (a cross build's tests run under qemu) the kernel sees the
// emulator's mappings, and the emulator keeps madvise hints to itself: "dd" cannot be read back.
#ifdef LMR_UNDER_EMULATOR
inline constexpr bool kDumpFlagsVisible = false;
#else
inline constexpr bool kDumpFlagsVisible = true;
#endif

}  // namespace lmr::testutil
