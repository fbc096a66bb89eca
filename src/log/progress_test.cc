/*
 * Checks the wording, units and rounding of ProgressText.
 */
#include "log/progress.h"

#include <gtest/gtest.h>

namespace lmr::log {
namespace {

// In the last row 5 GiB in 4 s is exactly 1.25, which "%.1f" prints as 1.2 because the tie goes to
// the even digit.
TEST(ProgressText, BytesDoneOfTotalAndRate) {
  struct Case {
    std::uint64_t done, total;
    double seconds;
    const char* text;
  } cases[] = {
      {3u << 20, 12u << 20, 2.0, "3.0 MiB of 12.0 MiB, 1.5 MiB/s"},
      {512, 0, 1.0, "512 B, 512 B/s"},  // the total is not known yet
      {1536, 4096, 1.5, "1.5 KiB of 4.0 KiB, 1.0 KiB/s"},
      {std::uint64_t{5} << 30, std::uint64_t{5} << 30, 4.0, "5.0 GiB of 5.0 GiB, 1.2 GiB/s"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressText(c.done, c.total, c.seconds), c.text);
}

}  // namespace
}  // namespace lmr::log
