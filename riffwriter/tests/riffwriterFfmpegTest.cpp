// Real DV with PCM audio, written by us and judged by ffprobe, ffmpeg and mediainfo.

#include <sstream>

#include "AviTestSupport.h"

using namespace avitest;

namespace {

constexpr int kFrames = 50;

// "dts, pts, duration, size, hash" of every packet, per stream, from ffmpeg's framemd5 of `path`.
std::map<int, std::vector<std::string>> PacketHashes(const std::string& path) {
  const CommandResult r =
      RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -map 0 -c copy -f framemd5 -", false);
  EXPECT_EQ(r.status, 0) << path;
  std::map<int, std::vector<std::string>> hashes;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream cols(line);
    std::string field;
    while (std::getline(cols, field, ',')) fields.push_back(field.substr(field.find_first_not_of(' ')));
    if (fields.size() != 6) continue;
    hashes[std::stoi(fields[0])].push_back(fields[1] + " " + fields[2] + " " + fields[3] + " " + fields[4] +
                                           " " + fields[5]);
  }
  return hashes;
}

// ffprobe's "key=value" lines about each stream (packets counted by reading them all).
std::map<std::string, std::string> ProbeStreams(const std::string& path) {
  const CommandResult r = RunCommand(
      "ffprobe -v error -count_packets -show_entries "
      "stream=index,codec_name,nb_read_packets,nb_frames,time_base,duration "
      "-of compact=p=0:nk=0 '" +
          path + "'",
      false);
  EXPECT_EQ(r.status, 0) << path;
  std::map<std::string, std::string> values;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string kv;
    std::string index;
    while (std::getline(fields, kv, '|')) {
      const size_t eq = kv.find('=');
      if (eq == std::string::npos) continue;
      if (kv.substr(0, eq) == "index") index = kv.substr(eq + 1);
      values[index + "." + kv.substr(0, eq)] = kv.substr(eq + 1);
    }
  }
  return values;
}

}  // namespace

TEST(RiffWriterFfmpeg, DvWithPcmPlaysFrameForFrame) {
  const DvSource& source = RealDv(kFrames);
  ASSERT_EQ(static_cast<int>(source.video.size()), kFrames);
  // The same packets put into AVI by ffmpeg itself: its demuxer cuts PCM chunks into packets of
  // its own choosing, so both files are read back the same way.
  const std::string reference = TempPath("reference.avi");
  const CommandResult made =
      RunCommand("ffmpeg -nostdin -v error -y -i '" + source.dvPath + "' -c copy -f avi '" + reference + "'");
  ASSERT_EQ(made.status, 0) << made.output;
  const auto expected = PacketHashes(reference);
  ASSERT_EQ(expected.at(0).size(), static_cast<size_t>(kFrames));
  ASSERT_EQ(PacketHashes(source.dvPath).at(0), expected.at(0));

  struct Case {
    const char* name;
    DvFileOptions options;
    bool split;
  };
  const Case cases[] = {
      {"single piece", {0, 0}, false},
      {"split into 1 MiB pieces", {1 << 20, 0}, true},
      {"split and interleaved", {1 << 20, AVIF_ISINTERLEAVED}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath("dv" + std::to_string(n++) + ".avi");
    ASSERT_EQ(WriteDvAvi(path, source.video, source.audio, c.options), AVIERR_OK);

    const WalkResult walk = WalkAvi(path);
    for (const auto& e : walk.errors) ADD_FAILURE() << e;
    if (c.split) {
      EXPECT_GE(walk.Int("pieces"), 5);
    } else {
      EXPECT_EQ(walk.Int("pieces"), 1);
    }

    // Every frame and sample is found, with the right durations.
    auto probe = ProbeStreams(path);
    EXPECT_EQ(probe["0.codec_name"], "dvvideo");
    EXPECT_EQ(probe["0.nb_read_packets"], std::to_string(kFrames));
    EXPECT_EQ(probe["0.nb_frames"], std::to_string(kFrames));
    EXPECT_EQ(probe["0.time_base"], "1/25");
    EXPECT_EQ(probe["0.duration"], "2.000000");
    EXPECT_EQ(probe["1.codec_name"], "pcm_s16le");
    EXPECT_EQ(probe["1.time_base"], "1/48000");
    EXPECT_EQ(probe["1.nb_frames"], std::to_string(kFrames * 1920));  // samples

    // The packets are the source's, byte for byte and with the same times.
    const auto ours = PacketHashes(path);
    EXPECT_EQ(ours, expected);
    int64_t samples = 0;
    for (const auto& line : ours.at(1))
      samples += std::stoll(line.substr(line.find(' ', line.find(' ') + 1)));
    EXPECT_EQ(samples, kFrames * 1920);

    // And the whole file decodes without a complaint.
    const CommandResult decode = RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null -");
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.output, "");

    const CommandResult info = RunCommand("mediainfo '" + path + "'");
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.output.find("Audio Video Interleave"), std::string::npos) << info.output;
    EXPECT_EQ(info.output.find("OpenDML") != std::string::npos, c.split) << info.output;
  }
}
