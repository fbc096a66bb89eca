// A point in time with the zone offset it was taken in, written as RFC 3339 text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"

namespace lmr {

class Time {
 public:
  // The zero time: 1 January of year 1, 00:00:00 UTC.
  Time() = default;
  Time(std::int64_t unix_seconds, std::int32_t nanos, std::int32_t offset_seconds)
      : sec_(unix_seconds), nsec_(nanos), offset_(offset_seconds) {}

  // The current time in the local zone.
  static Time Now();
  // Parses RFC 3339 text with optional fractional seconds ("Z" or a numeric offset).
  static Result<Time> Parse(std::string_view text);

  bool IsZero() const { return sec_ == kZeroUnix && nsec_ == 0; }
  std::int64_t Unix() const { return sec_; }
  std::int32_t Nanos() const { return nsec_; }
  std::int32_t Offset() const { return offset_; }
  // Nanoseconds since the Unix epoch (saturating far from it).
  std::int64_t UnixNano() const;
  // RFC 3339 with up to nine fractional digits, trailing zeros dropped, and the zone offset
  // ("Z" for an offset of zero).
  std::string Format() const;

  // The same instant, compared without regard to zone.
  bool operator==(const Time& o) const { return sec_ == o.sec_ && nsec_ == o.nsec_; }
  auto operator<=>(const Time& o) const {
    return sec_ != o.sec_ ? sec_ <=> o.sec_ : nsec_ <=> o.nsec_;
  }

  static constexpr std::int64_t kZeroUnix = -62135596800;

 private:
  std::int64_t sec_ = kZeroUnix;
  std::int32_t nsec_ = 0;
  std::int32_t offset_ = 0;
};

}  // namespace lmr
