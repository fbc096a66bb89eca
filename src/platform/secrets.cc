#include "platform/secrets.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>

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

}  // namespace lmr::platform
