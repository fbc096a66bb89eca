#include "util/secretarena.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <mutex>
#include <new>

#include "platform/secrets.h"

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace lmr {
namespace {

// Small blocks come in powers of two from 16 bytes to 32 KiB, cut from chunks of 256 KiB; a
// larger block has pages of its own. Freed large blocks are kept for the next ones, up to a
// bound: a command opens answers of megabytes one after another, and pages mapped, locked and
// faulted in afresh for each would cost more than the reading itself.
constexpr std::size_t kSmallest = 16;
constexpr std::size_t kLargestSmall = std::size_t{32} << 10;
constexpr int kClasses = std::countr_zero(kLargestSmall) - std::countr_zero(kSmallest) + 1;
constexpr std::size_t kChunk = std::size_t{256} << 10;
constexpr std::size_t kKeptLarge = 8;
constexpr std::size_t kKeptLargeBytes = std::size_t{64} << 20;
// A large block starts after a header that remembers how its pages were mapped; the header keeps
// the block aligned for any type.
constexpr std::size_t kHeader = 32;

int ClassOf(std::size_t size) {
  return std::bit_width(std::max(size, kSmallest) - 1) - std::countr_zero(kSmallest);
}

std::size_t PagesFor(std::size_t size) {
  const std::size_t page = platform::PageSize();
  return (size + kHeader + page - 1) / page * page;
}

class Arena {
 public:
  void* Allocate(std::size_t size) {
    if (size > kLargestSmall) return AllocateLarge(size);
    const int c = ClassOf(size);
    const std::size_t block = kSmallest << c;
    std::lock_guard<std::mutex> hold(mutex_);
    std::byte* p = free_[c];
    if (p != nullptr) {
      ASAN_UNPOISON_MEMORY_REGION(p, block);
      free_[c] = *reinterpret_cast<std::byte**>(p);
    } else {
      if (static_cast<std::size_t>(end_ - next_) < block) NewChunk();
      p = next_;
      next_ += block;
      ASAN_UNPOISON_MEMORY_REGION(p, block);
    }
    // The rest of the block stays out of reach, as past the end of a heap block.
    ASAN_POISON_MEMORY_REGION(p + size, block - size);
    return p;
  }

  void Free(void* ptr, std::size_t size) noexcept {
    auto* p = static_cast<std::byte*>(ptr);
    if (size > kLargestSmall) {
      FreeLarge(p);
      return;
    }
    const int c = ClassOf(size);
    std::lock_guard<std::mutex> hold(mutex_);
    Push(p, c);
  }

 private:
  void Push(std::byte* p, int c) {
    ASAN_UNPOISON_MEMORY_REGION(p, sizeof(std::byte*));
    *reinterpret_cast<std::byte**>(p) = free_[c];
    free_[c] = p;
    ASAN_POISON_MEMORY_REGION(p, kSmallest << c);
  }

  // A fresh chunk; what is left of the last one goes to the free lists, largest blocks first.
  void NewChunk() {
    platform::SecretPages pages = platform::MapSecretPages(kChunk);
    if (pages.start == nullptr) throw std::bad_alloc();
    for (int c = kClasses - 1; c >= 0; --c) {
      while (static_cast<std::size_t>(end_ - next_) >= (kSmallest << c)) {
        Push(next_, c);
        next_ += kSmallest << c;
      }
    }
    next_ = static_cast<std::byte*>(pages.start);
    end_ = next_ + kChunk;
    ASAN_POISON_MEMORY_REGION(next_, kChunk);
  }

  // A large block's header: how its pages were mapped, and how many there are.
  struct Large {
    platform::SecretPages pages;
    std::size_t mapped;
  };
  static_assert(sizeof(Large) <= kHeader);

  void* AllocateLarge(std::size_t size) {
    if (size > static_cast<std::size_t>(PTRDIFF_MAX) - kHeader - platform::PageSize()) {
      throw std::bad_alloc();
    }
    const std::size_t need = PagesFor(size);
    {
      // The smallest block kept that holds it, unless that would waste more than half.
      std::lock_guard<std::mutex> hold(mutex_);
      std::size_t best = kept_count_;
      for (std::size_t i = 0; i < kept_count_; ++i) {
        const std::size_t mapped = kept_[i]->mapped;
        if (mapped >= need && mapped <= 2 * need &&
            (best == kept_count_ || mapped < kept_[best]->mapped)) {
          best = i;
        }
      }
      if (best != kept_count_) {
        Large* large = kept_[best];
        kept_bytes_ -= large->mapped;
        kept_[best] = kept_[--kept_count_];
        std::byte* block = reinterpret_cast<std::byte*>(large) + kHeader;
        ASAN_UNPOISON_MEMORY_REGION(block, size);
        return block;
      }
    }
    platform::SecretPages pages = platform::MapSecretPages(need);
    if (pages.start == nullptr) throw std::bad_alloc();
    *static_cast<Large*>(pages.start) = Large{pages, need};
    return static_cast<std::byte*>(pages.start) + kHeader;
  }

  void FreeLarge(std::byte* p) {
    auto* large = reinterpret_cast<Large*>(p - kHeader);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (kept_count_ < kKeptLarge && kept_bytes_ + large->mapped <= kKeptLargeBytes) {
        kept_[kept_count_++] = large;
        kept_bytes_ += large->mapped;
        ASAN_POISON_MEMORY_REGION(p, large->mapped - kHeader);
        return;
      }
    }
    platform::UnmapSecretPages(large->pages, large->mapped);
  }

  std::mutex mutex_;
  std::byte* free_[kClasses] = {};
  std::byte* next_ = nullptr;  // the unused part of the newest chunk
  std::byte* end_ = nullptr;
  Large* kept_[kKeptLarge] = {};  // large blocks freed, for the next ones
  std::size_t kept_count_ = 0;
  std::size_t kept_bytes_ = 0;
};

// Never destroyed: blocks may be given back by destructors of static objects at exit.
Arena& TheArena() {
  static Arena* arena = new Arena;
  return *arena;
}

}  // namespace

void* AllocateSecret(std::size_t size) { return TheArena().Allocate(size); }

void FreeSecret(void* block, std::size_t size) noexcept {
  if (block != nullptr) TheArena().Free(block, size);
}

}  // namespace lmr
