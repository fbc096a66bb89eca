/*
 * Converts between RFC 3339 text and a time held as Unix seconds, nanoseconds and a zone offset in
 * seconds. The seconds count in UTC; Format adds the offset to get local clock fields, and Parse
 * subtracts it again. Both rely on the day-number helpers at the top, so no C library calendar
 * call is needed except in Now, which asks for the local offset.
 */
#include "util/time.h"

#include <time.h>

#include <charconv>
#include <cstdio>

namespace lmr {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (Howard Hinnant's algorithms).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end; January and February belong
  // to the year before.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the year becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
  // 135080 is 719468, so the result is 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  // Division truncates towards zero, so negative values are shifted first to round down to the
  // right 400-year era.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Rounds down where C++ rounds towards zero. One second before 1970 gives day -1, not 0, which
// leaves 86399 seconds, or 23:59:59.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Reads exactly `n` digits and checks the bounds first. On failure `out` may already have been
// changed, so it counts only when the result is true.
bool Digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

Time Time::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  return Time(ts.tv_sec, static_cast<std::int32_t>(ts.tv_nsec),
              static_cast<std::int32_t>(local.tm_gmtoff));
}

std::int64_t Time::UnixNano() const {
  // The limit is in whole seconds: 9223372036 seconds plus a large nanosecond part would overflow,
  // so that last partial second is clamped too.
  constexpr std::int64_t kLimit = 9'223'372'036;
  if (sec_ >= kLimit) return INT64_MAX;
  if (sec_ <= -kLimit) return INT64_MIN;
  return sec_ * 1'000'000'000 + nsec_;
}

namespace {

// Writes `v` in exactly `width` decimal digits (v is below 10^width) and moves past them.
void PutDigits(char*& out, std::uint64_t v, int width) {
  // Fills from the right, so short values get leading zeros: 7 in width 2 becomes "07".
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  out += width;
}

}  // namespace

// Written into a buffer digit by digit: listings format two times for every item.
std::string Time::Format() const {
  std::int64_t local = sec_ + offset_;
  std::int64_t days = FloorDiv(local, 86400);
  std::int64_t secs = local - days * 86400;
  std::int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  char buf[64];
  char* o = buf;
  if (y < 0) {
    *o++ = '-';
    y = -y;
  }
  if (y >= 10000) {
    o = std::to_chars(o, buf + 24, y).ptr;
  } else {
    PutDigits(o, static_cast<std::uint64_t>(y), 4);
  }
  *o++ = '-';
  PutDigits(o, m, 2);
  *o++ = '-';
  PutDigits(o, d, 2);
  *o++ = 'T';
  PutDigits(o, static_cast<std::uint64_t>(secs / 3600), 2);
  *o++ = ':';
  PutDigits(o, static_cast<std::uint64_t>(secs / 60 % 60), 2);
  *o++ = ':';
  PutDigits(o, static_cast<std::uint64_t>(secs % 60), 2);
  if (nsec_ != 0) {
    std::uint32_t frac = static_cast<std::uint32_t>(nsec_);
    int digits = 9;
    // Drops trailing zeros but keeps the leading ones through the width: 5000000 ns becomes 5 with
    // 3 digits, written ".005". The loop ends because the value is not zero.
    while (frac % 10 == 0) {
      frac /= 10;
      --digits;
    }
    *o++ = '.';
    PutDigits(o, frac, digits);
  }
  if (offset_ == 0) {
    *o++ = 'Z';
  } else {
    int off = offset_ / 60;
    *o++ = off < 0 ? '-' : '+';
    // The sign is written first and removed, so hours and minutes are split from a positive
    // number: -5400 seconds is -90 minutes, written "-01:30".
    if (off < 0) off = -off;
    PutDigits(o, static_cast<std::uint64_t>(off / 60), 2);
    *o++ = ':';
    PutDigits(o, static_cast<std::uint64_t>(off % 60), 2);
  }
  return std::string(buf, o);
}

Result<Time> Time::Parse(std::string_view s) {
  auto bad = [&] { return Fail("parsing time \"" + std::string(s) + "\": not RFC 3339"); };
  int year, month, day, hour, minute, second;
  // The length test must come before the direct index reads. The shortest accepted form, with a
  // "Z" and no fraction, has 20 characters.
  if (!Digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, month) ||
      s[7] != '-' || !Digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') ||
      !Digits(s, 11, 2, hour) || s[13] != ':' || !Digits(s, 14, 2, minute) || s[16] != ':' ||
      !Digits(s, 17, 2, second)) {
    return bad();
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
    return bad();
  }
  std::size_t pos = 19;
  std::int32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    std::size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    std::size_t count = pos - start;
    if (count == 0) return bad();
    // Always runs nine times, so ".5" is padded to 500000000 and digits after the ninth are
    // dropped.
    for (std::size_t i = 0; i < 9; ++i) {
      nanos = nanos * 10 + (i < count ? s[start + i] - '0' : 0);
    }
  }
  std::int32_t offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!Digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !Digits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
      return bad();
    }
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    // A zone is required; a time without one is refused, not taken as local or UTC.
    return bad();
  }
  if (pos != s.size()) return bad();
  std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // The offset is taken away to reach UTC: 02:00 at +02:00 is stored as 00:00, with 7200 kept for
  // Format.
  std::int64_t unix = days * 86400 + hour * 3600 + minute * 60 + second - offset;
  return Time(unix, nanos, offset);
}

}  // namespace lmr
