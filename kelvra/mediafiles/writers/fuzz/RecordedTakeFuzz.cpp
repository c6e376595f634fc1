// Fuzz harness: a take's file as a killed recording or another program left
// it, measured as a project that reopens the take measures it. The file is
// written to disk, since the measure reads the file where it lies.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mediafiles/writers/RecordedTake.h"
#include "testing/FuzzCheck.h"
#include "testing/TempFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = kelvra::testkit::TempPath("take");
  if (!kelvra::testkit::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size))) return 0;
  qd::mediaio::RecordedTake take;
  if (qd::mediaio::RecordedTake::Measure(path, take)) {
    KELVRA_FUZZ_CHECK(take.pictures > 0);
    KELVRA_FUZZ_CHECK(take.ticksPerFrame > 0);
  } else {
    KELVRA_FUZZ_CHECK(take.pictures == 0 && take.ticksPerFrame == 0);
  }
  return 0;
}
