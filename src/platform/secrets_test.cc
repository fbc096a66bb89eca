#include "platform/secrets.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>

#include "testutil/mappings.h"

namespace lmr::platform {
namespace {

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
  EXPECT_TRUE(MappingOf(within.start).Has("dd")) << MappingOf(within.start).flags;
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
  EXPECT_TRUE(MappingOf(past.start).Has("dd"));
  EXPECT_FALSE(MappingOf(past.start).Has("lo"));
  std::memset(past.start, 1, size);

  // What was given back counts no more: the next pages are locked again.
  UnmapSecretPages(within, size);
  UnmapSecretPages(past, size);
  SecretPages again = MapSecretPages(size);
  EXPECT_TRUE(again.locked);
  UnmapSecretPages(again, size);
}

}  // namespace
}  // namespace lmr::platform
