/*
 * Checks the time transform against exact rational arithmetic. Rows of start, rate, origin and
 * time go into a text file, a python3 script works out the expected results from it, and the same
 * rows are then run through CreateTimeTransform. Rows and script output are matched by order
 * alone, so the script has to print one line of three fields per row. The last checks cover
 * refused rates and an invalid time.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Tapewell/TimeTransform.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using yulmediatypes::TickTime;

// python3's fractions, from the exact value of each double rate: map, unmap
// and rate, rounded to the nearest tick with halves away from zero and held
// to the 64-bit range.
const char* const kJudge = R"(import sys
from fractions import Fraction
def rnd(f):
    n = abs(f.numerator) * 2 + f.denominator
    q = n // (2 * f.denominator)
    return q if f >= 0 else -q
def clamp(v): return max(-(2**63) + 1, min(2**63 - 1, v))
for line in open(sys.argv[1]):
    start, rate, origin, t = line.split()
    start, origin, t = int(start), int(origin), int(t)
    r = Fraction(float.fromhex(rate))
    m = clamp(rnd(r * (t - start)) + origin)
    u = clamp(rnd(Fraction(t - origin) / r) + start) if r != 0 else 'none'
    print(m, u, repr(float(r)))
)";

TEST(TimeTransform, MapUnmapAndRateMatchPythonFractions) {
  constexpr TickTime kSecond = yulmediatypes::kTicksPerSecond;
  struct Case {
    TickTime start;
    double rate;
    TickTime origin;
    TickTime time;
  };
  // The second row maps 11 s to 2 * (11 - 10) + 0 = 2 s and unmaps it to 11 / 2 + 10 = 15.5 s. The
  // rates 2.5 and -2.5 at time 3 give 7.5 and -7.5, which must round to 8 and -8. The rate 1048576
  // at 9e18 leaves the 64-bit range and must be held at its end.
  const std::vector<Case> cases = {
      {0, 1.0, 0, 5 * kSecond},
      {10 * kSecond, 2.0, 0, 11 * kSecond},
      {10 * kSecond, 0.5, 3 * kSecond, 13 * kSecond + 1},
      {0, -1.0, 60 * kSecond, 7 * kSecond},
      {0, 1001.0 / 1000.0, 0, 3600 * kSecond + 7},
      {-5 * kSecond, 0.3333333333333333, 17, 2 * kSecond + 3},
      {0, 2.5, 0, 3},
      {0, -2.5, 0, 3},
      {0, 0.0, 42, 99},
      {0, 1048576.0, 0, 9000000000000000000},
      {0, 1.0 / 1048576.0, 0, -9000000000000000000},
      {9000000000000000000, -3.0, 0, -9000000000000000000},
  };
  std::string lines;
  char rate[64];
  for (const Case& c : cases) {
    // Hexadecimal floating point carries the exact bits to python's float.fromhex; std::to_string
    // would keep six decimals and change rates such as 0.3333333333333333.
    std::snprintf(rate, sizeof rate, "%a", c.rate);
    lines += std::to_string(c.start) + " " + rate + " " + std::to_string(c.origin) + " " +
             std::to_string(c.time) + "\n";
  }
  const std::string script = kelvra::testkit::TempPath("transform.py");
  const std::string input = kelvra::testkit::TempPath("transform.txt");
  kelvra::testkit::WriteFile(script, kJudge);
  kelvra::testkit::WriteFile(input, lines);
  int status = 0;
  std::istringstream out(kelvra::testkit::RunTool(
      "/usr/bin/python3 " + kelvra::testkit::Quote(script) + " " + kelvra::testkit::Quote(input), &status));
  ASSERT_EQ(status, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " at " + std::to_string(c.time));
    std::string mapped, unmapped, pyRate;
    ASSERT_TRUE(out >> mapped >> unmapped >> pyRate);
    YW::TimeTransformRef transform = YW::CreateTimeTransform(c.start, c.rate, c.origin, 0);
    ASSERT_TRUE(transform);
    TickTime t = 0;
    ASSERT_EQ(transform->MapTime(&t, c.time, 0), 0);
    EXPECT_EQ(std::to_string(t), mapped);
    // The script prints "none" for rate 0: all times then map to the origin, so there is no way
    // back and UnmapTime has to fail.
    if (unmapped == "none") {
      EXPECT_EQ(transform->UnmapTime(&t, c.time, 0), -1);
    } else {
      ASSERT_EQ(transform->UnmapTime(&t, c.time, 0), 0);
      EXPECT_EQ(std::to_string(t), unmapped);
    }
    EXPECT_EQ(transform->GetRateAt(c.time), std::stod(pyRate));
  }
  EXPECT_FALSE(YW::CreateTimeTransform(0, 1e30, 0, 0));
  EXPECT_FALSE(YW::CreateTimeTransform(0, 1e-30, 0, 0));
  TickTime untouched = 5;
  EXPECT_EQ(YW::CreateTimeTransform(0, 1.0, 0, 0)->MapTime(&untouched, yulmediatypes::kTime_Invalid, 0), -1);
  EXPECT_EQ(untouched, 5);
}

}  // namespace
