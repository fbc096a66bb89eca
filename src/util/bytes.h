// Byte buffers, and the buffer type for key material that wipes itself when released.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/secretarena.h"

namespace lmr {

using Bytes = std::vector<std::uint8_t>;

// Allocator that clears memory before giving it back, so key bytes do not linger after a buffer
// is freed or grows. `Base` does the allocating: the secret pages, out of core dumps and swap
// (util/secretarena.h); a test may put in one that looks at what is handed back.
template <class T, class Base = SecretArenaAllocator<T>>
struct CleansingAllocator {
  using value_type = T;
  template <class U>
  struct rebind {
    using other =
        CleansingAllocator<U, typename std::allocator_traits<Base>::template rebind_alloc<U>>;
  };

  CleansingAllocator() noexcept = default;
  explicit CleansingAllocator(Base base) noexcept : base_(std::move(base)) {}
  template <class U, class B>
  CleansingAllocator(const CleansingAllocator<U, B>& other) noexcept : base_(other.base()) {}

  T* allocate(std::size_t n) { return base_.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    OPENSSL_cleanse(p, n * sizeof(T));
    base_.deallocate(p, n);
  }
  const Base& base() const noexcept { return base_; }
  template <class U, class B>
  bool operator==(const CleansingAllocator<U, B>& other) const noexcept {
    return base_ == other.base();
  }

 private:
  [[no_unique_address]] Base base_;
};

// Key bytes, passwords, session keys: wiped on destruction.
using SecretBytes = std::vector<std::uint8_t, CleansingAllocator<std::uint8_t>>;

// Text that carries a secret (a password, a Secret Key, a key in base64url). Its bytes live
// only on the heap, in memory wiped when released or outgrown, whatever the length: a
// std::string keeps up to 15 bytes in a buffer inside the object, which no allocator sees and
// nothing wipes.
template <class Alloc>
class BasicSecretString {
 public:
  static constexpr std::size_t npos = std::string_view::npos;

  BasicSecretString() = default;
  explicit BasicSecretString(const Alloc& alloc) : bytes_(alloc) {}
  BasicSecretString(const char* data, std::size_t size) : bytes_(data, data + size) {}
  BasicSecretString(std::size_t size, char fill) : bytes_(size, fill) {}
  template <class It>
  BasicSecretString(It first, It last) : bytes_(first, last) {}
  explicit BasicSecretString(std::string_view s) : bytes_(s.begin(), s.end()) {}
  // A literal, as a record's field is set ("" for empty).
  BasicSecretString(const char* s) : BasicSecretString(std::string_view(s)) {}  // NOLINT

  const char* data() const { return bytes_.data(); }
  char* data() { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  char back() const { return bytes_.back(); }
  char operator[](std::size_t i) const { return bytes_[i]; }
  auto begin() const { return bytes_.begin(); }
  auto end() const { return bytes_.end(); }
  std::string_view view() const { return {bytes_.data(), bytes_.size()}; }
  operator std::string_view() const { return view(); }  // NOLINT: reads like a string
  bool operator==(const BasicSecretString& other) const { return view() == other.view(); }

  void clear() { bytes_.clear(); }
  void reserve(std::size_t n) { bytes_.reserve(n); }
  void push_back(char c) { bytes_.push_back(c); }
  void pop_back() { bytes_.pop_back(); }
  BasicSecretString& append(const char* data, std::size_t size) {
    bytes_.insert(bytes_.end(), data, data + size);
    return *this;
  }
  BasicSecretString& append(std::string_view s) { return append(s.data(), s.size()); }
  BasicSecretString& operator+=(char c) {
    push_back(c);
    return *this;
  }
  BasicSecretString& operator+=(std::string_view s) { return append(s); }
  BasicSecretString& assign(const char* data, std::size_t size) {
    bytes_.assign(data, data + size);
    return *this;
  }
  std::size_t find(char c, std::size_t from = 0) const { return view().find(c, from); }
  BasicSecretString substr(std::size_t pos, std::size_t count = npos) const {
    std::string_view part = view().substr(pos, count);
    return BasicSecretString(part.data(), part.size());
  }
  void erase(std::size_t pos, std::size_t count = npos) {
    std::string_view part = view().substr(pos, count);
    auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(pos);
    bytes_.erase(first, first + static_cast<std::ptrdiff_t>(part.size()));
  }

 private:
  std::vector<char, Alloc> bytes_;
};

using SecretString = BasicSecretString<CleansingAllocator<char>>;

inline Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string ToString(const Bytes& b) { return std::string(b.begin(), b.end()); }
inline SecretBytes ToSecret(std::string_view s) { return SecretBytes(s.begin(), s.end()); }
template <class Container>
SecretBytes ToSecret(const Container& c) {
  return SecretBytes(c.begin(), c.end());
}
// The bytes read as text (opened JSON, a typed line), without a copy: the view lives as long
// as the bytes do.
inline std::string_view AsText(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace lmr
