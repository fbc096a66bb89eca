/*
 * Checks how the two arguments of the events listing are read: the ID down to the bits that are
 * sent, and the direction word to its value and back.
 */
#include "command/list_events.h"

#include <gtest/gtest.h>

#include "server/action/events.h"

namespace lmr::command {
namespace {

TEST(ListEventsTest, EventIDAsSent) {
  struct Case {
    const char* text;
    std::uint32_t sent;  // the low 32 bits of what was typed
  };
  // The largest signed 64-bit number has its low 32 bits all set; one more no longer fits and
  // gives 0.
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"4294967297", 1},  // 2^32 + 1
      {"9223372036854775807", 0xffffffffu},
      {"9223372036854775808", 0},  // beyond 64 bits: not a number
      {"abc", 0},
      {"12abc", 0},
      {"", 0},
      {"+-3", 0},
      {" 7", 0},
  };
  for (const Case& c : cases) {
    // The cast repeats the command's own, since ParseEventID returns 4294967297 whole and only the
    // cast makes it 1.
    EXPECT_EQ(static_cast<std::uint32_t>(ParseEventID(c.text)), c.sent) << c.text;
  }
}

TEST(ListEventsTest, DirectionWordsAreExact) {
  using action::Direction;
  EXPECT_EQ(action::InitDirection("newer"), Direction::kNewer);
  EXPECT_EQ(action::InitDirection("older"), Direction::kOlder);
  // Each of these falls back to older without an error.
  for (const char* other : {"NEWER", "Newer", "newer ", "", "nwer"}) {
    EXPECT_EQ(action::InitDirection(other), Direction::kOlder) << other;
  }
  EXPECT_EQ(action::String(Direction::kNewer), "newer");
  EXPECT_EQ(action::String(Direction::kOlder), "older");
}

}  // namespace
}  // namespace lmr::command
