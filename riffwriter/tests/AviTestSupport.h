#pragma once

// Shared pieces of the writer's tests: temporary paths, running the outside judges (the chunk
// walker, ffprobe, ffmpeg, mediainfo), and the stream records of a DV file with PCM audio.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "riffwriter.h"
#include "testing/TempFiles.h"

namespace avitest {

constexpr uint16_t kDc = 'd' | 'c' << 8;
constexpr uint16_t kWb = 'w' | 'b' << 8;
constexpr uint32_t kDvFrameBytes = 144000;        // PAL DV25
constexpr uint32_t kPcmBytesPerFrame = 1920 * 4;  // 48 kHz stereo 16-bit at 25 frames/s

using kelvra::testkit::ReadBytes;
using kelvra::testkit::TempPath;
std::u16string Utf16(const std::string& text);

struct CommandResult {
  int status = -1;
  std::string output;
};
// Runs a shell command, capturing standard output (and error when `withErrors`).
CommandResult RunCommand(const std::string& command, bool withErrors = true);

// The chunk walker's description of a file: its "key value" lines, and its faults.
struct WalkResult {
  std::map<std::string, std::string> values;
  std::vector<std::string> errors;
  int64_t Int(const std::string& key) const;
  bool Has(const std::string& key) const { return values.count(key) != 0; }
};
WalkResult WalkAvi(const std::string& path);

MainAVIHeader MainHeader(uint32_t expectedFrames, uint32_t flags = 0);
AVIStreamHeader DvVideoHeader();
AVIStreamHeader PcmAudioHeader();
std::vector<uint8_t> DvBitmapInfo();   // 40-byte BITMAPINFOHEADER, 720x576 dvsd
std::vector<uint8_t> PcmWaveFormat();  // 18-byte WAVEFORMATEX, 48 kHz stereo 16-bit

// Real DV frames and the PCM each carries, made by ffmpeg once per test folder.
struct DvSource {
  std::string dvPath;
  std::vector<std::vector<uint8_t>> video;
  std::vector<std::vector<uint8_t>> audio;
};
const DvSource& RealDv(int frames);

// Opens `path` with the writer (limits set beforehand stay) and adds a DV video stream and a
// PCM audio stream, in that order.
int32_t OpenDvPcm(riffwriter& w, const std::string& path, uint32_t expectedFrames, uint32_t mainFlags = 0,
                  int* video = nullptr, int* audio = nullptr);

struct DvFileOptions {
  uint32_t pieceSize = 0;  // 0: the volume's own pieces
  uint32_t mainFlags = 0;
};
// Writes frames of `source` (video and audio chunk per frame) with the writer and closes it.
int32_t WriteDvAvi(const std::string& path, const std::vector<std::vector<uint8_t>>& video,
                   const std::vector<std::vector<uint8_t>>& audio, const DvFileOptions& options);

// Synthetic frames: the writer does not look inside the data.
std::vector<std::vector<uint8_t>> PatternChunks(int count, uint32_t size, uint8_t seed);

}  // namespace avitest
