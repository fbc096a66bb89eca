#include "util/secretarena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "testutil/mappings.h"
#include "util/bytes.h"

namespace lmr {
namespace {

// Every size, from a byte to megabytes, and the buffers the secret types grow through: on pages
// left out of core dumps, aligned for any type, and usable to their last byte.
TEST(SecretArena, BlocksOfEverySizeLiveOnPagesLeftOutOfCoreDumps) {
  for (std::size_t size :
       {std::size_t{1}, std::size_t{16}, std::size_t{17}, std::size_t{1000}, std::size_t{32 << 10},
        std::size_t{32 << 10} + 1, std::size_t{3} << 20}) {
    SCOPED_TRACE(size);
    void* block = AllocateSecret(size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
    EXPECT_TRUE(!testutil::kDumpFlagsVisible || testutil::MappingOf(block).Has("dd"))
        << testutil::MappingOf(block).flags;
    std::memset(block, 0x5a, size);
    FreeSecret(block, size);
  }
  SecretBytes grown;
  for (int i = 0; i < 100000; ++i) grown.push_back(static_cast<std::uint8_t>(i));
  EXPECT_TRUE(!testutil::kDumpFlagsVisible || testutil::MappingOf(grown.data()).Has("dd"));
  SecretString text(std::string_view("hunter2"));
  EXPECT_TRUE(!testutil::kDumpFlagsVisible || testutil::MappingOf(text.data()).Has("dd"));
}

// A block given back is handed out again, and blocks held at once never overlap: a long run
// of secrets made and released takes no more pages than the most it held at one time.
TEST(SecretArena, ReusesWhatIsGivenBackAndNeverOverlaps) {
  void* first = AllocateSecret(100);
  FreeSecret(first, 100);
  EXPECT_EQ(AllocateSecret(100), first);
  FreeSecret(first, 100);

  std::vector<std::pair<std::uintptr_t, std::size_t>> held;
  for (std::size_t i = 0; i < 2000; ++i) {
    std::size_t size = 1 + (i * 7919) % 5000;
    held.emplace_back(reinterpret_cast<std::uintptr_t>(AllocateSecret(size)), size);
  }
  std::vector<std::pair<std::uintptr_t, std::size_t>> sorted = held;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    EXPECT_GE(sorted[i].first, sorted[i - 1].first + sorted[i - 1].second);
  }
  for (auto [p, size] : held) FreeSecret(reinterpret_cast<void*>(p), size);
  // The same sizes again come from the blocks just given back.
  std::set<std::uintptr_t> before;
  for (auto [p, size] : held) before.insert(p);
  for (auto& [p, size] : held) {
    p = reinterpret_cast<std::uintptr_t>(AllocateSecret(size));
    EXPECT_TRUE(before.contains(p));
  }
  for (auto [p, size] : held) FreeSecret(reinterpret_cast<void*>(p), size);
}

}  // namespace
}  // namespace lmr
