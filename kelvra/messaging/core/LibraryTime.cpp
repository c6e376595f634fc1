/*
 * Turns the process clock's 100-ns units since 1601 into seconds or milliseconds since 1970; an
 * earlier clock gives 0, because the unsigned subtraction would otherwise wrap to a huge number.
 */
#include "messaging/core/LibraryTime.h"

#include "base/Clock.h"

namespace ZqObjects {

namespace {
// 100-ns units between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kUnixEpochFileTime = 116444736000000000ull;
}  // namespace

std::int64_t nowSeconds() {
  const std::uint64_t ft = base::CurrentClock().FileTime();
  return ft < kUnixEpochFileTime ? 0 : static_cast<std::int64_t>((ft - kUnixEpochFileTime) / 10000000u);
}

double nowMilliseconds() {
  const std::uint64_t ft = base::CurrentClock().FileTime();
  return ft < kUnixEpochFileTime ? 0.0 : static_cast<double>((ft - kUnixEpochFileTime) / 10000u);
}

}  // namespace ZqObjects
