#include "platform/secrets.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace lmr::platform {
namespace {

// Bytes locked by MapSecretPages and not yet given back. The limit is kept here rather than left
// to the kernel, which lets a process with CAP_IPC_LOCK (root) lock without bound.
std::atomic<std::size_t> locked_bytes{0};

bool ReserveLock(std::size_t size) {
  rlimit limit{};
  if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0) return false;
  std::size_t before = locked_bytes.load();
  do {
    if (limit.rlim_cur != RLIM_INFINITY && before + size > limit.rlim_cur) return false;
  } while (!locked_bytes.compare_exchange_weak(before, before + size));
  return true;
}

// The lowest address of the mapping that holds `address` (the main thread's stack), or 0.
std::uintptr_t MappingStart(std::uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream range(line);
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    if (range >> std::hex >> start >> dash >> end && start <= address && address < end) {
      return start;
    }
  }
  return 0;
}

// Not inlined: every vector register is the caller's to lose across a call (on AArch64 but
// v8 to v15, which are left alone), so none holds anything the caller still needs.
__attribute__((noinline)) void ClearVectorRegisters() {
#if defined(__x86_64__)
#define LMR_XMM_CLOBBERS                                                                   \
  "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", \
      "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"
  if (__builtin_cpu_supports("avx512f")) {
    // The string functions of the C library use the upper sixteen as well.
    asm volatile(
        "vpxord %%zmm16, %%zmm16, %%zmm16\n vpxord %%zmm17, %%zmm17, %%zmm17\n"
        "vpxord %%zmm18, %%zmm18, %%zmm18\n vpxord %%zmm19, %%zmm19, %%zmm19\n"
        "vpxord %%zmm20, %%zmm20, %%zmm20\n vpxord %%zmm21, %%zmm21, %%zmm21\n"
        "vpxord %%zmm22, %%zmm22, %%zmm22\n vpxord %%zmm23, %%zmm23, %%zmm23\n"
        "vpxord %%zmm24, %%zmm24, %%zmm24\n vpxord %%zmm25, %%zmm25, %%zmm25\n"
        "vpxord %%zmm26, %%zmm26, %%zmm26\n vpxord %%zmm27, %%zmm27, %%zmm27\n"
        "vpxord %%zmm28, %%zmm28, %%zmm28\n vpxord %%zmm29, %%zmm29, %%zmm29\n"
        "vpxord %%zmm30, %%zmm30, %%zmm30\n vpxord %%zmm31, %%zmm31, %%zmm31\n"
        "vzeroall"
        :
        :
        : LMR_XMM_CLOBBERS);
  } else if (__builtin_cpu_supports("avx")) {
    asm volatile("vzeroall" : : : LMR_XMM_CLOBBERS);
  } else {
    asm volatile(
        "pxor %%xmm0, %%xmm0\n pxor %%xmm1, %%xmm1\n pxor %%xmm2, %%xmm2\n pxor %%xmm3, %%xmm3\n"
        "pxor %%xmm4, %%xmm4\n pxor %%xmm5, %%xmm5\n pxor %%xmm6, %%xmm6\n pxor %%xmm7, %%xmm7\n"
        "pxor %%xmm8, %%xmm8\n pxor %%xmm9, %%xmm9\n pxor %%xmm10, %%xmm10\n"
        "pxor %%xmm11, %%xmm11\n pxor %%xmm12, %%xmm12\n pxor %%xmm13, %%xmm13\n"
        "pxor %%xmm14, %%xmm14\n pxor %%xmm15, %%xmm15"
        :
        :
        : LMR_XMM_CLOBBERS);
  }
#undef LMR_XMM_CLOBBERS
#elif defined(__aarch64__)
  asm volatile(
      "movi v0.16b, #0\n movi v1.16b, #0\n movi v2.16b, #0\n movi v3.16b, #0\n"
      "movi v4.16b, #0\n movi v5.16b, #0\n movi v6.16b, #0\n movi v7.16b, #0\n"
      "movi v16.16b, #0\n movi v17.16b, #0\n movi v18.16b, #0\n movi v19.16b, #0\n"
      "movi v20.16b, #0\n movi v21.16b, #0\n movi v22.16b, #0\n movi v23.16b, #0\n"
      "movi v24.16b, #0\n movi v25.16b, #0\n movi v26.16b, #0\n movi v27.16b, #0\n"
      "movi v28.16b, #0\n movi v29.16b, #0\n movi v30.16b, #0\n movi v31.16b, #0"
      :
      :
      : "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v16", "v17", "v18", "v19", "v20", "v21",
        "v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31");
#endif
}

}  // namespace

std::size_t PageSize() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

SecretPages MapSecretPages(std::size_t size) {
  void* start = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) return {};
  // Both fail soft: core dumps are off anyway (ProtectProcessMemory), and unlocked pages work.
  madvise(start, size, MADV_DONTDUMP);
  SecretPages pages{start, false};
  if (ReserveLock(size)) {
    pages.locked = mlock(start, size) == 0;
    if (!pages.locked) locked_bytes -= size;
  }
  return pages;
}

void UnmapSecretPages(SecretPages pages, std::size_t size) {
  munmap(pages.start, size);
  if (pages.locked) locked_bytes -= size;
}

// Below the stack pointer no function can be called to do the wiping, so the stores are made
// here; nothing there is in use. Not instrumented: a sanitizer's records of frames long returned
// say nothing about these bytes.
__attribute__((noinline, no_sanitize_address)) void WipeUsedStack() {
  // Cleared first too: reading the mappings calls into the C library, which may save them below.
  ClearVectorRegisters();
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const std::uintptr_t bottom = MappingStart(here);
  // The stack pointer as it is now, with this frame and the calls above above it.
  const auto sp = reinterpret_cast<std::uintptr_t>(__builtin_alloca(1)) & ~std::uintptr_t{63};
  if (bottom == 0 || sp <= bottom + 64) return;
  for (auto* p = reinterpret_cast<volatile std::uint64_t*>(bottom);
       p < reinterpret_cast<volatile std::uint64_t*>(sp - 64); ++p) {
    *p = 0;
  }
  ClearVectorRegisters();
}

bool WriteStandardOutput(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace lmr::platform
