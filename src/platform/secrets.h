// What the system offers for secrets: pages left out of core dumps and, within the lock limit,
// out of swap.
#pragma once

#include <cstddef>

namespace lmr::platform {

// The system's page size.
std::size_t PageSize();

struct SecretPages {
  void* start = nullptr;  // nullptr when the system had no memory to give
  bool locked = false;
};
// `size` bytes (a multiple of PageSize()) of fresh private memory for secrets. The pages are
// left out of core dumps (MADV_DONTDUMP) and locked in memory (mlock) as long as everything
// locked this way stays within RLIMIT_MEMLOCK; past that they are simply not locked.
SecretPages MapSecretPages(std::size_t size);
// Gives pages of MapSecretPages back to the system; it does not wipe them.
void UnmapSecretPages(SecretPages pages, std::size_t size);

}  // namespace lmr::platform
