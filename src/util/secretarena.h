// Memory for secrets on pages of its own, which the ordinary heap never shares: left out of core
// dumps and, within the lock limit, out of swap (platform/secrets.h). Blocks are handed out
// by size class and reused; what is given back must have been wiped by the caller
// (CleansingAllocator in util/bytes.h does both).
#pragma once

#include <cstddef>
#include <new>

namespace lmr {

// `size` bytes, aligned for any type, from the secret pages; throws std::bad_alloc.
void* AllocateSecret(std::size_t size);
// Takes back a block of AllocateSecret, given with the same size.
void FreeSecret(void* block, std::size_t size) noexcept;

// AllocateSecret and FreeSecret as an allocator.
template <class T>
struct SecretArenaAllocator {
  using value_type = T;

  SecretArenaAllocator() noexcept = default;
  template <class U>
  SecretArenaAllocator(const SecretArenaAllocator<U>&) noexcept {}  // NOLINT: rebinding

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocateSecret(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { FreeSecret(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const SecretArenaAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace lmr
