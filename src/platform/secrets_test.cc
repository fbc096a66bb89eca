#include "platform/secrets.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "testutil/mappings.h"

namespace lmr::platform {
namespace {

using testutil::kDumpFlagsVisible;
using testutil::MappingOf;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMlockLocks = false;  // AddressSanitizer's mlock does nothing and answers success
#else
constexpr bool kMlockLocks = true;
#endif

// Pages for secrets stay out of core dumps always, and out of swap while the lock limit lasts;
// past it they are still there to use, only not locked.
TEST(SecretPages, StayOutOfCoreDumpsAndAreLockedWithinTheLimit) {
  const std::size_t size = 4 * PageSize();
  SecretPages within = MapSecretPages(size);
  ASSERT_NE(within.start, nullptr);
  EXPECT_TRUE(within.locked);
  EXPECT_TRUE(!kDumpFlagsVisible || MappingOf(within.start).Has("dd"))
      << MappingOf(within.start).flags;
  EXPECT_TRUE(!kMlockLocks || MappingOf(within.start).Has("lo")) << MappingOf(within.start).flags;

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_MEMLOCK, &saved), 0);
  rlimit none = saved;
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_MEMLOCK, &none), 0);
  SecretPages past = MapSecretPages(size);
  ASSERT_EQ(setrlimit(RLIMIT_MEMLOCK, &saved), 0);
  ASSERT_NE(past.start, nullptr);
  EXPECT_FALSE(past.locked);
  EXPECT_TRUE(!kDumpFlagsVisible || MappingOf(past.start).Has("dd"));
  EXPECT_FALSE(MappingOf(past.start).Has("lo"));
  std::memset(past.start, 1, size);

  // What was given back counts no more: the next pages are locked again.
  UnmapSecretPages(within, size);
  UnmapSecretPages(past, size);
  SecretPages again = MapSecretPages(size);
  EXPECT_TRUE(again.locked);
  UnmapSecretPages(again, size);
}

constexpr char kMark[] = "a secret left on the stack by a call that has returned";

// Leaves kMark in its frame, as a call that handled a secret would; deep down, where the calls
// that look for it afterwards do not reach. On the thread's stack even under AddressSanitizer,
// which would otherwise give the frame a place of its own on the heap.
__attribute__((noinline, no_sanitize_address)) void LeaveMark() {
  char buffer[32 << 10];
  std::memcpy(buffer, kMark, sizeof kMark);
  asm volatile("" : : "r"(buffer) : "memory");  // as if it were read
}

// Whether kMark is anywhere in this thread's stack below the caller's frame.
__attribute__((noinline, no_sanitize_address)) bool MarkBelow() {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const testutil::Mapping stack = MappingOf(reinterpret_cast<const void*>(here));
  std::string_view below(reinterpret_cast<const char*>(stack.start), here - stack.start);
  return below.find(std::string_view(kMark, sizeof kMark - 1)) != std::string_view::npos;
}

TEST(WipeUsedStack, LeavesNothingOfTheCallsThatRanBelow) {
  LeaveMark();
  if (!MarkBelow()) GTEST_SKIP() << "frames are not on the thread's stack (a sanitizer's)";
  WipeUsedStack();
  EXPECT_FALSE(MarkBelow());
}

}  // namespace
}  // namespace lmr::platform
