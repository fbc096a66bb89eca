/*
 * Checks the first and last digest bytes for "abc", which also exercises the container overload.
 */
#include "crypto/sha/sha.h"

#include <gtest/gtest.h>

#include <string>

namespace lmr::sha {
namespace {

TEST(Sha, Sha256OfAbc) {
  auto d = Sha256(std::string("abc"));
  EXPECT_EQ(d[0], 0xba);
  EXPECT_EQ(d[31], 0xad);
}

}  // namespace
}  // namespace lmr::sha
