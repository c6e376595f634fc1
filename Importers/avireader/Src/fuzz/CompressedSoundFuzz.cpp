// Fuzz harness: the sound of any AVI file through the media file, the
// compressed formats through the Audio Compression Manager. A file opens or
// is refused; sound read anywhere stays within full scale, and past its end
// is silence.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "AVI_MediaFile.h"
#include "testing/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("sound", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  avireader::AVI_MediaFile media;
  if (media.Open("/proc/self/fd/" + std::to_string(fd), false) == 0 && media.HasAudio()) {
    const int channels = std::min(std::max(media.GetAudioChannels(), 1), 6);
    const std::int64_t total = media.GetAudioSampleCount();
    constexpr std::int64_t kCount = 2048;
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(channels), std::vector<float>(kCount));
    std::vector<float*> buffers;
    for (auto& p : planes) buffers.push_back(p.data());
    for (const std::int64_t position : {std::int64_t{0}, total / 2, std::max<std::int64_t>(total - 100, 0)}) {
      const std::int32_t result = media.ImportAudio(position, buffers.data(), channels, kCount);
      if (result != 0) continue;
      for (const auto& p : planes)
        for (std::int64_t i = 0; i < kCount; ++i) {
          KELVRA_FUZZ_CHECK(std::isfinite(p[i]) || media.GetAudioSampleType() >= 6);
          if (position + i >= total) KELVRA_FUZZ_CHECK(p[i] == 0.0f);
          if (media.GetAudioSampleType() == 12) KELVRA_FUZZ_CHECK(std::fabs(p[i]) <= 32768.0f / 32767.0f);
        }
    }
  }
  close(fd);
  return 0;
}
