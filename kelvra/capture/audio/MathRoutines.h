#pragma once

namespace qd::math {

double Sin(double x);
double Fabs(double x);
double Sqrt(double x);

}  // namespace qd::math

namespace qd::os {

// The raw 64-bit performance counter and its frequency in counts per second.
// The counter is the process clock's microseconds, so a test clock drives it.
long long ReadPerformanceCounter();
long long PerformanceCounterFrequency();

}  // namespace qd::os
