// Fuzz harness: an MPEG-2 transport stream played by the HDV replay camera,
// as a user points the camera at any file. The input is an option byte
// (bits 0-3: packets per buffer less one; bits 4-5: leave a packet out every
// that many buffers; bit 6: play in a loop) and then the file. The camera
// sends the file's whole packets in their order, each once; the only ones
// missing are those it reports as left out, each a payload packet of a
// stream other than the programme table and padding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "HDVReplaySource.h"
#include "testing/FuzzCheck.h"
#include "testing/TempFiles.h"

namespace {

using captureplugins::HDVReplaySource;
constexpr std::uint32_t kPacket = HDVReplaySource::kPacketBytes;
constexpr int kMostBuffers = 40;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint32_t perBuffer = (data[0] & 0x0F) + 1;
  const std::uint32_t breakEvery = (data[0] >> 4) & 3;
  const bool loop = (data[0] & 0x40) != 0;
  const std::uint8_t* file = data + 1;
  const std::size_t fileBytes = size - 1;
  static const std::string path = kelvra::testkit::TempPath("replay.m2t");
  KELVRA_FUZZ_CHECK(
      kelvra::testkit::WriteFile(path, std::string(reinterpret_cast<const char*>(file), fileBytes)));
  HDVReplaySource source(path, loop, perBuffer, breakEvery, 2);
  std::string error;
  if (!source.Open(&error)) {
    KELVRA_FUZZ_CHECK(!error.empty());
    return 0;
  }
  const std::uint64_t inFile = fileBytes / kPacket;
  KELVRA_FUZZ_CHECK(inFile >= 1 && file[0] == 0x47);
  std::uint64_t next = 0;  // the packet of the file the next one sent must be
  std::uint64_t skipped = 0;
  std::vector<std::uint8_t> buffer;
  for (int index = 0; index < kMostBuffers; ++index) {
    std::uint32_t video = 0, audio = 0;
    source.NextSizes(&video, &audio);
    KELVRA_FUZZ_CHECK(audio == 0 && video % kPacket == 0 && video <= perBuffer * kPacket);
    if (video == 0) break;
    buffer.assign(video, 0);
    if (!source.Fill(buffer.data(), video, nullptr, 0, static_cast<std::uint64_t>(index))) break;
    for (std::uint32_t at = 0; at < video; at += kPacket) {
      const std::uint8_t* sent = buffer.data() + at;
      // Packets left out lie between the last one sent and this one.
      while (std::memcmp(sent, file + (next % inFile) * kPacket, kPacket) != 0) {
        const std::uint8_t* lost = file + (next % inFile) * kPacket;
        const int pid = (lost[1] & 0x1F) << 8 | lost[2];
        KELVRA_FUZZ_CHECK(breakEvery != 0 && (lost[3] & 0x10) != 0 && pid != 0 && pid != 0x1FFF);
        ++next;
        ++skipped;
        KELVRA_FUZZ_CHECK(skipped <= source.Breaks());
      }
      ++next;
    }
  }
  KELVRA_FUZZ_CHECK(skipped <= source.Breaks());
  // Without packets left out, a stream that ended was sent whole.
  if (!loop && breakEvery == 0 && next < static_cast<std::uint64_t>(kMostBuffers) * perBuffer)
    KELVRA_FUZZ_CHECK(next == inFile);
  return 0;
}
