// Byte buffers, and the buffer type for key material that wipes itself when released.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lmr {

using Bytes = std::vector<std::uint8_t>;

// Allocator that clears memory before giving it back, so key bytes do not linger on the heap
// after a buffer is freed or grows.
template <class T>
struct CleansingAllocator {
  using value_type = T;
  CleansingAllocator() noexcept = default;
  template <class U>
  CleansingAllocator(const CleansingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    OPENSSL_cleanse(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const CleansingAllocator<U>&) const noexcept {
    return true;
  }
};

// Key bytes, passwords, session keys: wiped on destruction.
using SecretBytes = std::vector<std::uint8_t, CleansingAllocator<std::uint8_t>>;
using SecretString = std::basic_string<char, std::char_traits<char>, CleansingAllocator<char>>;

inline Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string ToString(const Bytes& b) { return std::string(b.begin(), b.end()); }
inline SecretBytes ToSecret(std::string_view s) { return SecretBytes(s.begin(), s.end()); }
template <class Container>
SecretBytes ToSecret(const Container& c) {
  return SecretBytes(c.begin(), c.end());
}

}  // namespace lmr
