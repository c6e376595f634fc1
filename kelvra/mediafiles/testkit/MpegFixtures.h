#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/TempFiles.h"

// Test inputs made by ffmpeg at test time, so that the decoders are judged by
// an independent tool rather than by files of our own making.
namespace fixtures {

using kelvra::testkit::ReadBytes;
using kelvra::testkit::SharedTempDir;

// Runs ffmpeg (quiet, overwriting) with `args` (which must name the output
// format with -f) unless `output` already exists in the shared temporary
// folder; returns the output's path, or "" when ffmpeg failed.
inline std::string Ffmpeg(const std::string& output, const std::string& args) {
  return kelvra::testkit::SharedFile(output, [&args](const std::string& path) {
    return std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " " + path).c_str()) == 0;
  });
}

// The stream every decoder test shares: HDV-sized MPEG-2 video with MPEG-1
// Layer II audio, at a rate where the encoder keeps its pictures clean.
inline std::string HdvStream() {
  return Ffmpeg("hdv.ts",
                "-f lavfi -i testsrc2=size=1440x1080:rate=25:duration=1.2 "
                "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1.2 "
                "-c:v mpeg2video -b:v 25M -maxrate 25M -bufsize 8M -g 12 -bf 2 -pix_fmt yuv420p "
                "-c:a mp2 -b:a 384k -ac 2 -f mpegts");
}

// The same picture content coded interlaced (field DCT, field prediction).
inline std::string InterlacedStream() {
  return Ffmpeg("hdv-interlaced.ts",
                "-f lavfi -i testsrc2=size=1440x1080:rate=25:duration=1.2 "
                "-c:v mpeg2video -b:v 25M -maxrate 25M -bufsize 8M -g 12 -bf 2 -pix_fmt yuv420p "
                "-flags +ildct+ilme -top 1 -f mpegts");
}

// A small stream for the demultiplexer tests.
inline std::string SmallStream() {
  return Ffmpeg("small.ts",
                "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 "
                "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=2 "
                "-c:v mpeg2video -q:v 3 -g 10 -bf 2 -c:a mp2 -b:a 192k -f mpegts");
}

}  // namespace fixtures
