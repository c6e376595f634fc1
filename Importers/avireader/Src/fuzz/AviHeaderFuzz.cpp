// Fuzz harness: an AVI file's headers and indexes as any program or a
// damaged disk left them. The reader either refuses the file or answers
// frames and sound that lie inside the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "VfWFileReader.h"
#include "testing/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("avi", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  // Opened by its path, as the plug-in opens files.
  avireader::VfWFileReader reader;
  const std::int32_t result = reader.Open("/proc/self/fd/" + std::to_string(fd), false);
  if (result == avireader::kAviOk) {
    KELVRA_FUZZ_CHECK(reader.StreamCount() >= 1 && reader.StreamCount() <= 255);
    const auto length = static_cast<std::uint64_t>(size);
    std::vector<std::uint8_t> frame;
    for (std::int64_t f = 0; f < 4; ++f) {
      if (reader.ReadFrame(f, &frame) == avireader::kAviOk) KELVRA_FUZZ_CHECK(frame.size() <= length);
    }
    std::size_t needed = 0;
    if (reader.ReadAudioSamples(0, 16, nullptr, &needed) == avireader::kAviOk && needed <= (1u << 20)) {
      std::vector<std::uint8_t> sound(needed);
      std::size_t bytes = sound.size();
      reader.ReadAudioSamples(0, 16, sound.data(), &bytes);
    }
    avireader::StreamStats stats;
    if (reader.GetStreamStats(reader.VideoStreamNumber(), &stats) == avireader::kAviOk)
      KELVRA_FUZZ_CHECK(stats.entries == reader.VideoIndex().entries.size());
  } else {
    KELVRA_FUZZ_CHECK(!reader.HasVideo() && !reader.HasAudio());
  }
  close(fd);
  return 0;
}
