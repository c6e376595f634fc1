/*
 * Forwards a few math calls to the standard library and presents the process clock as a
 * microsecond counter with its matching frequency.
 */
#include "capture/audio/MathRoutines.h"

#include <cmath>

#include "base/Clock.h"

namespace qd::math {

double Sin(double x) { return std::sin(x); }
double Fabs(double x) { return std::fabs(x); }
double Sqrt(double x) { return std::sqrt(x); }

}  // namespace qd::math

namespace qd::os {

long long ReadPerformanceCounter() { return base::CurrentClock().Microseconds(); }

long long PerformanceCounterFrequency() { return 1000000; }

}  // namespace qd::os
