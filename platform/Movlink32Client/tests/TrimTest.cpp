// Trimmed copies judged by ffprobe and ffmpeg: the frames are the source's
// frames of the range (framemd5), the sound its samples, the timecode starts
// at the in point and the reel name stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Movlink32Client/Trim.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using kelvra::testkit::HaveTool;
using kelvra::testkit::Quote;
using kelvra::testkit::ReadBytes;
using kelvra::testkit::RunCommand;
using kelvra::testkit::RunTool;
using kelvra::testkit::SharedFile;
using kelvra::testkit::TempPath;

// Widens byte by byte, which is right only for ASCII paths.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The hashes of ffmpeg's framemd5 of one stream's packets, copied.
std::vector<std::string> FrameHashes(const std::string& path, const char* stream) {
  std::istringstream lines(
      RunTool("ffmpeg -v error -i " + Quote(path) + " -map 0:" + stream + " -c copy -f framemd5 -"));
  std::vector<std::string> hashes;
  // Lines starting with '#' are the muxer's header. In the others the hash is the last
  // comma-separated field; spaces before it stay, which is harmless because hashes are only
  // compared with one another.
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
  return hashes;
}

// Trailing newlines and commas are stripped so that a single value compares as plain text.
std::string Probe(const std::string& path, const std::string& what) {
  std::string text = RunTool("ffprobe -v error " + what + " -of csv=p=0 " + Quote(path));
  while (!text.empty() && (text.back() == '\n' || text.back() == ',')) text.pop_back();
  return text;
}

// Decodes to interleaved 32-bit floats, so a sample of one channel takes 4 bytes.
std::vector<std::uint8_t> Float32(const std::string& path, const std::string& name) {
  return ReadBytes(SharedFile(name + ".f32", [&path](const std::string& out) {
    return RunCommand("ffmpeg -v error -y -i " + Quote(path) + " -map 0:a -f f32le " + Quote(out));
  }));
}

// The frame rate is scale divided by sample: 30000 / 1001 for NTSC, 25 / 1 for PAL.
struct Take {
  const char* name;
  const char* args;   // ffmpeg's
  int scale, sample;  // the time base the host counts in: units a second, a frame
  int samplesPerFrame;
  const char* timecode;
};

// The NTSC timecode carries a backslash before its semicolon because a shell would otherwise end
// the command there.
const Take kTakes[] = {
    {"pal", "-s 720x576 -r 25 -pix_fmt yuv420p -timecode 01:00:00:00", 25, 1, 1920, "01:00:00:00"},
    {"ntsc", "-s 720x480 -r 30000/1001 -pix_fmt yuv411p -timecode 00:59:59\\;28", 30000, 1001, 0,
     "00:59:59;28"},
};

// One second of DV with two channels of 48 kHz PCM. DV frames are all intra-coded, so a range can
// start at any frame without pulling in earlier ones.
std::string TakeMovie(const Take& take) {
  return SharedFile(std::string("trim-source-") + take.name + ".mov", [&take](const std::string& out) {
    return RunCommand(std::string("ffmpeg -v error -y -f lavfi -i testsrc=rate=") +
                      (take.sample == 1 ? "25" : "30000/1001") +
                      " -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 -c:v dvvideo " + take.args +
                      " -ac 2 -c:a pcm_s16le -metadata:s:v reel_name=A001 -f mov " + Quote(out));
  });
}

TEST(TrimTest, TheRangeIsCopiedFrameForFrameWithItsTimecodeAndSound) {
  if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
  for (const Take& take : kTakes) {
    SCOPED_TRACE(take.name);
    const std::string source = TakeMovie(take);
    ASSERT_FALSE(source.empty());
    const std::vector<std::string> frames = FrameHashes(source, "v");
    // At 30000/1001 the frame numbered 29 starts at about 0.968 s and the next at 1.001 s, so one
    // second holds 30 frames.
    ASSERT_EQ(frames.size(), take.sample == 1 ? 25u : 30u);
    const std::string destination = TempPath(std::string("trimmed-") + take.name + ".mov");

    Movlink32Server::TrimMovieParams params;
    // The in point is in time-base units, not frames: for NTSC it is 5 * 1001 = 5005 units of
    // 1/30000 s.
    params.inPoint = 5 * take.sample;  // frames 5 to 14
    params.duration = 10 * take.sample;
    params.rateValue = take.scale;
    params.rateScale = take.sample;
    params.sourcePath = U16(source);
    params.destinationPath = U16(destination);
    ASSERT_EQ(Movlink32Client::TrimFile(params), 0);

    EXPECT_EQ(FrameHashes(destination, "v"),
              std::vector<std::string>(frames.begin() + 5, frames.begin() + 15));
    // Packets are counted as well as hashed, so that the length is checked by a second tool.
    EXPECT_EQ(Probe(destination, "-select_streams v -count_packets -show_entries stream=nb_read_packets"),
              "10");
    EXPECT_EQ(Probe(destination, "-select_streams v -show_entries stream=codec_name,r_frame_rate"),
              Probe(source, "-select_streams v -show_entries stream=codec_name,r_frame_rate"));
    // The timecode moved by the in point; the reel name kept.
    const std::string expectedTimecode = take.sample == 1 ? "01:00:00:05" : "01:00:00;03";
    // Five frames on from 00:59:59;28 come ;29, then 01:00:00;00, ;01, ;02 and ;03. Drop-frame
    // counting skips no numbers here, because minute 0 of an hour is one of the tenth minutes that
    // keep them.
    EXPECT_EQ(Probe(destination, "-select_streams v -show_entries stream_tags=timecode"), expectedTimecode);
    EXPECT_EQ(Probe(source, "-select_streams v -show_entries stream_tags=timecode"), take.timecode);
    // The tag is looked for in the output for all streams, so the test does not depend on which
    // stream carries the reel name.
    EXPECT_NE(
        RunTool("ffprobe -v error -show_entries stream_tags=reel_name -of csv=p=0 " + Quote(destination))
            .find("A001"),
        std::string::npos);

    // The sound of the same time, sample for sample.
    const std::vector<std::uint8_t> all = Float32(source, std::string("trim-source-") + take.name);
    const std::vector<std::uint8_t> cut = ReadBytes([&] {
      const std::string out = destination + ".f32";
      RunCommand("ffmpeg -v error -y -i " + Quote(destination) + " -map 0:a -f f32le " + Quote(out));
      return out;
    }());
    const std::size_t frameBytes = 2 * 4;  // two float channels
    // In sample frames: PAL starts at 5 * 48000 / 25 = 9600 and NTSC at 5 * 48000 * 1001 / 30000 =
    // 8008. One NTSC frame is 1601.6 samples, but five and ten frames come out whole (8008 and
    // 16016), so the division loses nothing.
    const std::size_t first = 5 * 48000 * static_cast<std::size_t>(take.sample) / take.scale;
    const std::size_t count = 10 * 48000 * static_cast<std::size_t>(take.sample) / take.scale;
    ASSERT_EQ(cut.size(), count * frameBytes);
    // std::equal reads as much of the source as the cut is long, so the source must be long enough
    // first.
    ASSERT_GE(all.size(), (first + count) * frameBytes);
    EXPECT_TRUE(
        std::equal(cut.begin(), cut.end(), all.begin() + static_cast<std::ptrdiff_t>(first * frameBytes)));
  }
}

// The source's XMP packet goes into the copy's user data, as exiftool reads
// it; the copy stays a movie ffprobe reads frame for frame.
TEST(TrimTest, TheCopyKeepsTheSourcesXmpPacket) {
  if (!HaveTool("ffmpeg") || !HaveTool("exiftool")) GTEST_SKIP() << "ffmpeg or exiftool missing";
  const std::string source = TempPath("trim-xmp-source.mov");
  // exiftool rewrites its file in place, so it gets a private copy and the movie shared with the
  // other tests stays unchanged.
  std::filesystem::copy_file(TakeMovie(kTakes[0]), source, std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(RunCommand("exiftool -q -overwrite_original -XMP-dc:Title='Scene 4 take 7' " + Quote(source)));
  // Confirms that the title is in the source; without this a failure below could not be blamed on
  // the trim.
  ASSERT_EQ(RunTool("exiftool -s3 -XMP-dc:Title " + Quote(source)), "Scene 4 take 7\n");
  const std::string destination = TempPath("trim-xmp-copy.mov");
  Movlink32Server::TrimMovieParams params;
  params.inPoint = 5;
  params.duration = 10;
  params.rateValue = 25;
  params.rateScale = 1;
  params.sourcePath = U16(source);
  params.destinationPath = U16(destination);
  ASSERT_EQ(Movlink32Client::TrimFile(params), 0);
  EXPECT_EQ(RunTool("exiftool -s3 -XMP-dc:Title " + Quote(destination)), "Scene 4 take 7\n");
  const std::vector<std::string> all = FrameHashes(source, "v"), cut = FrameHashes(destination, "v");
  ASSERT_EQ(cut.size(), 10u);
  // The media must still be found after the movie atom has been rewritten, so the ten frames are
  // compared with frames 5 to 14 of the source.
  EXPECT_TRUE(std::equal(cut.begin(), cut.end(), all.begin() + 5));
}

// Each case fails for one reason and is checked for its result code and for leaving the folder
// untouched.
TEST(TrimTest, RangesAndFilesThatCannotBeTrimmedLeaveNothing) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string source = TakeMovie(kTakes[0]);
  const std::string folder = TempPath("trim-failures");
  std::filesystem::create_directories(folder);
  const std::string existing = folder + "/existing.mov";
  // The source has 25 frames, numbered 0 to 24, so an in point of 25 is the first one outside. The
  // "not-a-movie" case uses the old text file as its source.
  struct Case {
    const char* name;
    std::int32_t in, duration, rate;
    std::string from, to;
    long answer;
  } cases[] = {
      {"no-rate", 0, 5, 0, source, existing, Movlink32Client::kTrimUnsupportedRange},
      {"in-past-the-end", 25, 5, 25, source, existing, Movlink32Client::kTrimUnsupportedRange},
      {"negative", -1, 5, 25, source, existing, Movlink32Client::kTrimUnsupportedRange},
      {"no-source", 0, 5, 25, folder + "/missing.mov", existing, Movlink32Client::kTrimIOError},
      {"not-a-movie", 0, 5, 25, existing, folder + "/out.mov", Movlink32Client::kTrimIOError},
      {"no-folder", 0, 5, 25, source, folder + "/nowhere/out.mov", Movlink32Client::kTrimIOError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewritten for every case, so that damage done by one case cannot show up in the next.
    ASSERT_TRUE(kelvra::testkit::WriteFile(existing, "an older file\n"));
    Movlink32Server::TrimMovieParams params;
    params.inPoint = c.in;
    params.duration = c.duration;
    params.rateValue = c.rate;
    params.rateScale = 1;
    params.sourcePath = U16(c.from);
    params.destinationPath = U16(c.to);
    EXPECT_EQ(Movlink32Client::TrimFile(params), c.answer);
    // The destination as it was, and no temporary file beside it.
    const std::vector<std::uint8_t> kept = ReadBytes(existing);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "an older file\n");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
    // Only existing.mov may be there: a leftover temporary file or a partial out.mov would make it
    // 2.
    EXPECT_EQ(files, 1u);
  }
}

}  // namespace
