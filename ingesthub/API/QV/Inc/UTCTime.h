#pragma once

#include <cstdint>

#include "IngesthubExport.h"

namespace QV {

// A moment in UTC from calendar fields, as seconds since 1 January 1970
// 00:00 UTC. Only real calendar moments from 1970 to 3000 count: a month
// outside 1 to 12, a day past its month's end (29 February of a common
// year), an hour past 23, a minute or second past 59 make it invalid, and
// it then reads 0.
class INGESTHUB_API UTCTime {
 public:
  UTCTime(std::int32_t day, std::int32_t month, std::int32_t year, std::int32_t hour, std::int32_t minute,
          std::int32_t second);

  bool IsValid() const { return valid_; }
  std::int64_t Seconds() const { return seconds_; }

  static bool IsLeapYear(std::int32_t year);
  static std::int32_t DaysInMonth(std::int32_t month, std::int32_t year);

 private:
  bool valid_ = false;
  std::int64_t seconds_ = 0;
};

// 1 January 1980 00:00:00 UTC, in seconds since 1970.
inline constexpr std::int64_t kUTCTime1980Seconds = 315532800;

}  // namespace QV
