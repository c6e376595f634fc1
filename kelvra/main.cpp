// Kelvra: until the application shell exists, the program starts the framework
// and says what it can do so far.
#include <cstdio>

#include "framework/os/ProcessorFeatures.h"
#include "framework/property/Atom.h"
#include "framework/property/ClassRegistry.h"
#include "framework/property/Framework.h"
#include "framework/property/Registrars.h"
#include "simd/Primitives.h"

int main() {
  // Start-up order of the application: framework, the signal primitives for
  // this processor, then the framework's class factories.
  const char* argv[] = {""};
  QDInitialize(0, argv);
  simd::InitDispatch();
  qd::property::RegisterFrameworkClasses();

  std::printf("Kelvra (development build)\n");
  std::printf("Processor: MMX %d, SSE %d, SSE2 %d, SSE3 %d\n", qd::CpuFeatures::mmx, qd::CpuFeatures::sse,
              qd::CpuFeatures::sse2, qd::CpuFeatures::sse3);
  std::printf("Framework started: atoms (\"%s\" is type %d), counted objects, locks, events, semaphores,\n",
              QDAtomName(16), QDFindAtom("int32"));
  std::printf("threads, the clock and timer thread and the text formatter work; %u framework classes\n",
              QDClassFactoryCount());
  std::printf("are registered so far.\n");
  std::printf("Signal primitives installed at processor level %d.\n", static_cast<int>(simd::InstalledLevel()));
  std::printf("Capture, monitoring, recording and the shot list are not built yet.\n");
  return 0;
}
