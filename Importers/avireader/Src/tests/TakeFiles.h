#pragma once

// Source files the plug-in's tests share, made once a run (never stored):
// DV AVI of ffmpeg's and takes of the program's type-1 and type-2 DV AVI
// writers, and the packets of a file's video stream as ffmpeg reads them.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "mediafiles/testkit/WriterTestSupport.h"
#include "mediafiles/writers/DVAVIType1Writer.h"
#include "mediafiles/writers/DVAVIType2Writer.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace avitest {

// The packets' hashes of a file's video stream as ffmpeg copies them.
inline std::vector<std::string> PacketHashes(const std::string& path) {
  using kelvra::testkit::Quote;
  std::istringstream lines(kelvra::testkit::RunTool("ffmpeg -nostdin -v error -i " + Quote(path) +
                                                    " -map 0:v -c copy -f framemd5 -"));
  std::vector<std::string> hashes;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
  return hashes;
}

// 1.6 s of PAL DV with 48 kHz stereo sound.
inline std::string FfmpegDv() {
  return kelvra::testkit::SharedFile("trim-ffmpeg-dv.avi", [](const std::string& out) {
    return kelvra::testkit::RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -t 1.6 -pix_fmt yuv420p -ac 2 -c:v dvvideo -c:a pcm_s16le -f "
        "avi " +
        kelvra::testkit::Quote(out));
  });
}

// 1.6 s of NTSC DV recorded at 01:00:00:00 through one of the program's writers.
template <class Writer>
std::string ProgramTake(const char* name, bool ntsc, Writer&& writer) {
  return kelvra::testkit::SharedFile(name, [&](const std::string& out) {
    const writertest::DvFixture dv = writertest::MakeDvFixture({name, ntsc, 1.6, true, "01:00:00:00", ""});
    if (!dv.ok()) return false;
    writertest::RecordingCallback cb(name);
    writer.SetCallback(&cb);
    for (const auto& f : dv.frames)
      if (writer.WriteSample(f.data(), static_cast<std::uint32_t>(f.size()), 0, false) < 0) return false;
    if (writer.Close() < 0) return false;
    std::filesystem::copy_file(cb.Path(), out, std::filesystem::copy_options::overwrite_existing);
    return true;
  });
}
inline std::string Type1Take() {
  return ProgramTake("trim-type1.avi", true, qd::mediaio::DVAVIType1Writer(u"", 0));
}
inline std::string Type2Take() {
  return ProgramTake("trim-type2.avi", true, qd::mediaio::DVAVIType2Writer(u"", 0, false, false, false));
}

}  // namespace avitest
