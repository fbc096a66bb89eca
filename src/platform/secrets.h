// What the system offers for secrets: pages left out of core dumps and, within the lock limit,
// out of swap; output written without a copy in a stream's buffer; and a stack and registers
// cleared of what earlier calls left in them.
#pragma once

#include <cstddef>
#include <string_view>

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

// Writes all of `text` to standard output with write(2), straight from the caller's memory, so no
// copy of it stays in a stdio buffer (flush anything buffered first); false when it could not.
bool WriteStandardOutput(std::string_view text);

// Overwrites the part of the main thread's stack below the caller's frame, which earlier calls
// used and left as they were: their buffers, and the registers that the dynamic linker and
// signal delivery save there. The vector registers are cleared too, so that no later call saves
// what they last held. Call it from a frame that holds no secret, once they are done with.
void WipeUsedStack();

}  // namespace lmr::platform
