// Fuzz harness: a raw DV file played by the DV replay camera, as a user
// points the camera at any file. The input is an option byte (bit 0: play
// in a loop) and then the file. A file that opens is played frame by frame:
// each whole frame of the file is delivered once and no frame is made up,
// each delivered frame still reads as the DV frame it was, with the running
// time code and the recording date and time the camera stamped into it.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "DVReplaySource.h"
#include "PluginSettings.h"
#include "mediafiles/dv/DVFrameHeader.h"
#include "testing/FuzzCheck.h"
#include "testing/TempFiles.h"

namespace {

constexpr std::uint64_t kMostFrames = 12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool loop = (data[0] & 1) != 0;
  static const std::string path = kelvra::testkit::TempPath("replay.dv");
  KELVRA_FUZZ_CHECK(
      kelvra::testkit::WriteFile(path, std::string(reinterpret_cast<const char*>(data + 1), size - 1)));
  // 01:00:00:00, and a recording that starts 2009-05-06 12:00:00 local time.
  const std::uint32_t start = 0x01000000;
  std::tm day{};
  day.tm_year = 109;
  day.tm_mon = 4;
  day.tm_mday = 6;
  day.tm_hour = 12;
  day.tm_isdst = -1;
  const std::time_t recordStart = std::mktime(&day);
  captureplugins::DVReplaySource source(path, loop, start, recordStart);
  std::string error;
  if (!source.Open(&error)) {
    KELVRA_FUZZ_CHECK(!error.empty());
    return 0;
  }
  const auto format = source.VideoFormat();
  KELVRA_FUZZ_CHECK(format.width == 720 && (format.height == 480 || format.height == 576));
  const bool is525 = format.height == 480;
  const int fps = is525 ? 30 : 25;

  std::uint32_t frameBytes = 0, audioBytes = 0;
  source.NextSizes(&frameBytes, &audioBytes);
  KELVRA_FUZZ_CHECK(frameBytes > 0 && frameBytes <= 576000 && audioBytes == 0);
  const std::uint64_t inFile = (size - 1) / frameBytes;
  KELVRA_FUZZ_CHECK(inFile >= 1);
  std::vector<std::uint8_t> frame(frameBytes);
  std::uint64_t delivered = 0;
  for (std::uint64_t index = 0; index < kMostFrames; ++index) {
    std::uint32_t video = 0, audio = 0;
    source.NextSizes(&video, &audio);
    if (video == 0) break;
    KELVRA_FUZZ_CHECK(video == frameBytes);
    if (!source.Fill(frame.data(), video, nullptr, 0, index)) break;
    ++delivered;
    // The camera passes on what the file holds: a frame of the file that
    // reads as a DV frame still reads as the same one once stamped.
    const std::uint8_t* original = data + 1 + (index % inFile) * frameBytes;
    qd::dv::DVFrameInfo before, info;
    if (qd::dv::ParseFrameHeader(original, frameBytes, before) >= 0) {
      KELVRA_FUZZ_CHECK(qd::dv::ParseFrameHeader(frame.data(), frame.size(), info) >= 0);
      KELVRA_FUZZ_CHECK(info.frameBytes == before.frameBytes && info.is525 == before.is525);
    }
    qd::dv::DVTimeInfo time;
    const std::int32_t timecode = qd::dv::ReadTimeInfo(frame.data(), frame.size(), time);
    // 01:00:00:00 is frame 90,000 at 25 fps; 01:00:00;00 of drop-frame
    // numbering frame 107,892 at 30.
    const std::int64_t first = is525 ? 107892 : 90000;
    const std::uint32_t expected =
        captureplugins::PackTimecode(first + static_cast<std::int64_t>(index), fps, is525);
    if (timecode != -1) KELVRA_FUZZ_CHECK(static_cast<std::uint32_t>(timecode) == (expected & 0x3F7F7F7Fu));
    const std::int64_t elapsed =
        is525 ? static_cast<std::int64_t>(index) * 1001 / 30000 : static_cast<std::int64_t>(index) / 25;
    const std::time_t when = recordStart + static_cast<std::time_t>(elapsed);
    std::tm recorded{};
    localtime_r(&when, &recorded);
    // The camera stamps every frame; a frame of the file with no free pack
    // slot keeps what it had.
    if (time.day != -1 && time.second != -1) {
      KELVRA_FUZZ_CHECK(time.day == recorded.tm_mday && time.month == recorded.tm_mon + 1 &&
                        time.year == 2000 + recorded.tm_year % 100);
      KELVRA_FUZZ_CHECK(time.hour == recorded.tm_hour && time.minute == recorded.tm_min &&
                        time.second == recorded.tm_sec);
    }
  }
  if (loop)
    KELVRA_FUZZ_CHECK(delivered == kMostFrames);
  else
    KELVRA_FUZZ_CHECK(delivered == std::min(inFile, kMostFrames));
  return 0;
}
