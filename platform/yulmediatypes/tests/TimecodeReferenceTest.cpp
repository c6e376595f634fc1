#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TimeDisplay.h"

namespace {

using namespace yulmediatypes;

// python3 counts timecode labels the way a tape deck does: one label per
// frame, rolling frames into seconds, minutes and hours, and in drop-frame
// skipping the first `drop` labels of every minute that is not a tenth
// minute. It prints the label of every frame number it is asked for, which
// the rate's own display (999) must show for the start of that frame and
// for a time half-way through it.
const char* const kCounter = R"(import sys
base, drop, last, step = map(int, sys.argv[1:5])
wanted = set(range(0, last + 1, step))
for minute in range(1, last // (base * 60 - drop) + 2):
    for d in range(-3, 4):
        wanted.add(max(0, min(last, minute * base * 60 - (minute - minute // 10) * drop + d)))
h = m = s = f = 0
sep = ';' if drop else ':'
for n in range(last + 1):
    if n in wanted:
        print(n, '%02d:%02d:%02d%s%02d' % (h, m, s, sep, f))
    f += 1
    if f == base:
        f = 0
        s += 1
        if s == 60:
            s = 0
            m += 1
            if m == 60:
                m = 0
                h += 1
            if drop and m % 10 != 0:
                f = drop
)";

TEST(TimecodeReference, RateDisplayMatchesLabelCounting) {
  if (!kelvra::testkit::HaveTool("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  const std::string script = kelvra::testkit::TempPath("count.py");
  kelvra::testkit::WriteFile(script, kCounter);
  struct Case {
    const char* name;
    FrameRate rate;
    int base, drop;
    std::int64_t last, step;
  };
  // Two hours of 29.97 and one of 59.94 cross every kind of minute; the
  // plain rates only roll over.
  const Case cases[] = {
      {"29.97 drop-frame", kFrameRate_VideoNTSC, 30, 2, 2 * 107892 + 100, 97},
      {"59.94 drop-frame", kFrameRate_VideoNTSC_HD, 60, 4, 215784 + 100, 193},
      {"25", kFrameRate_VideoPAL, 25, 0, 2 * 90000 + 100, 89},
      {"23.976", kFrameRate_23976, 24, 0, 2 * 86400 + 100, 83},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = 0;
    std::istringstream out(kelvra::testkit::RunTool(
        "/usr/bin/python3 " + kelvra::testkit::Quote(script) + " " + std::to_string(c.base) + " " +
            std::to_string(c.drop) + " " + std::to_string(c.last) + " " + std::to_string(c.step),
        &status));
    ASSERT_EQ(status, 0);
    int compared = 0, wrong = 0;
    std::int64_t frame = 0;
    std::string label;
    while (out >> frame >> label) {
      const std::u16string expected(label.begin(), label.end());
      const TickTime start = frame * c.rate.GetTicksPerFrame();
      const std::u16string atStart = TimeToTimecode(start, c.rate, kTimeDisplay_Default, 0);
      const std::u16string inside =
          TimeToTimecode(start + c.rate.GetTicksPerFrame() / 2, c.rate, kTimeDisplay_Default, 0);
      if ((atStart != expected || inside != expected) && ++wrong <= 5)
        ADD_FAILURE() << "frame " << frame << ": expected " << label << ", got "
                      << std::string(atStart.begin(), atStart.end());
      ++compared;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(compared, 1000) << "python3 printed too few labels";
  }
}

}  // namespace
