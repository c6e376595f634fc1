// Kelvra: until the application shell exists, the program starts the framework
// and says what it can do so far.
#include <cstdio>

#include "framework/os/ProcessorFeatures.h"

int main() {
  std::printf("Kelvra (development build)\n");
  std::printf("Processor: MMX %d, SSE %d, SSE2 %d, SSE3 %d\n", qd::CpuFeatures::mmx, qd::CpuFeatures::sse,
              qd::CpuFeatures::sse2, qd::CpuFeatures::sse3);
  std::printf("So far the program starts its framework; capture, monitoring and recording are not built yet.\n");
  return 0;
}
