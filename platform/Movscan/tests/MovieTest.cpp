/*
 * Checks the movie reader on three kinds of input: movies ffmpeg writes, a folder of edge cases a
 * Python script generates, and a movie atom built by hand. Each test gives ReadMovie a ByteSource,
 * over an open file or a byte vector, then compares the status and the parsed tracks with values
 * that follow from how the input was made. For the DV movie the sample offsets are also read back
 * through the source, so the tables are checked against the media bytes. Tests that encode with
 * ffmpeg skip themselves when it is missing.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Movscan/Movie.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace QT {
namespace {

using kelvra::testkit::HaveTool;
using kelvra::testkit::Quote;
using kelvra::testkit::RunCommand;
using kelvra::testkit::RunTool;
using kelvra::testkit::SharedFile;
using kelvra::testkit::TempPath;

// Owns the descriptor and closes it on destruction. A source obtained from it holds just the
// descriptor's number, so the OpenFile must outlive every use of that source. When opening or
// fstat fails, size stays 0.
struct OpenFile {
  explicit OpenFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0) size = static_cast<std::uint64_t>(st.st_size);
  }
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  ByteSource Source() const {
    return [fd = fd](std::uint64_t offset, void* buffer, std::size_t count) {
      // pread returns fewer bytes at the end of the file and -1 on an error; both differ from
      // count, which gives the all-or-nothing answer ByteSource requires.
      return ::pread(fd, buffer, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
    };
  }
  int fd;
  std::uint64_t size = 0;
};

// Returns the first track with this handler, or null. The pointer goes into movie.tracks, so it
// holds only while the movie lives and its track list is unchanged.
const Track* FindTrack(const Movie& movie, std::uint32_t handler) {
  for (const Track& t : movie.tracks)
    if (t.handler == handler) return &t;
  return nullptr;
}

// Adler-32 started from 0, as ffmpeg's framecrc muxer sums each packet.
std::uint32_t Adler32(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t a = 0, b = 0;
  for (std::uint8_t byte : bytes) {
    // Both sums are reduced at every byte, so neither can overflow. Bytes 1, 2 give a = 1, b = 1,
    // then a = 3, b = 4, and the result 0x00040003.
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

std::string DvMovie() {
  return SharedFile("dv.mov", [](const std::string& out) {
    return RunCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
        "sine=frequency=1000:sample_rate=48000 -t 1 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le "
        "-timecode 01:00:00:00 -metadata:s:v reel_name=A001 -aspect 16:9 -f mov " +
        Quote(out));
  });
}

TEST(MovieTest, ReadsFfmpegsDvMovieAsFfprobeSeesIt) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string path = DvMovie();
  OpenFile file(path);
  Movie movie;
  ASSERT_EQ(ReadMovie(file.Source(), file.size, &movie), MovieStatus::Ok);

  const Track* video = FindTrack(movie, FourCC("vide"));
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->codec, FourCC("dvcp"));
  EXPECT_EQ(video->width, 720);
  EXPECT_EQ(video->height, 576);
  EXPECT_TRUE(video->enabled);
  // The value is 16.16 fixed point, so the shift drops the fraction and leaves whole pixels.
  EXPECT_EQ(video->displayWidth >> 16, 720u);  // the track header's display size
  EXPECT_EQ(video->displayHeight >> 16, 576u);
  EXPECT_EQ(video->descriptionCount, 1u);
  ASSERT_EQ(video->samples.size(), 25u);
  // Cross-multiplied, so an unreduced ratio such as 128:90 passes too. A 16:9 picture of 720x576
  // pixels needs (16/9) / (720/576) = 64/45.
  EXPECT_EQ(video->aspectH * 45, video->aspectV * 64u);  // ffprobe: 64:45

  // Every frame's bytes are the packet ffmpeg reads.
  std::istringstream crcs(RunTool("ffmpeg -v error -i " + Quote(path) + " -map 0:v -c copy -f framecrc -"));
  std::vector<std::uint32_t> expected;
  for (std::string line; std::getline(crcs, line);) {
    if (line.empty() || line[0] == '#') continue;
    // The checksum is taken from the last "0x" on the line, as hexadecimal digits without the
    // prefix.
    expected.push_back(
        static_cast<std::uint32_t>(std::stoul(line.substr(line.rfind("0x") + 2), nullptr, 16)));
  }
  ASSERT_EQ(expected.size(), 25u);
  for (std::size_t i = 0; i < video->samples.size(); ++i) {
    const Sample& s = video->samples[i];
    // The size is asserted before a buffer is made from it, so a misread table stops the test
    // here.
    ASSERT_EQ(s.size, 144000u);
    std::vector<std::uint8_t> bytes(s.size);
    ASSERT_TRUE(file.Source()(s.offset, bytes.data(), bytes.size()));
    EXPECT_EQ(Adler32(bytes), expected[i]) << "frame " << i;
  }
  // Durations are in the track's time scale, like the media duration, so their sum must match it
  // exactly.
  std::uint64_t ticks = 0;
  for (const Sample& s : video->samples) ticks += s.duration;
  EXPECT_EQ(ticks, video->duration);

  const Track* sound = FindTrack(movie, FourCC("soun"));
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->codec, FourCC("sowt"));
  EXPECT_EQ(sound->channels, 1);
  EXPECT_EQ(sound->bitsPerSample, 16);
  EXPECT_EQ(sound->sampleRate, 48000.0);
  EXPECT_EQ(sound->sampleCount, 48000u);

  const Track* timecode = FindTrack(movie, FourCC("tmcd"));
  ASSERT_NE(timecode, nullptr);
  EXPECT_EQ(timecode->tcFrames, 25);
  EXPECT_EQ(std::string(timecode->reelName.begin(), timecode->reelName.end()), "A001");
  ASSERT_EQ(timecode->samples.size(), 1u);
  // The timecode sample is a big-endian frame number: 01:00:00:00 at 25 frames a second is 3600 *
  // 25 = 90000, stored as 00 01 5F 90.
  std::uint8_t start[4];
  ASSERT_TRUE(file.Source()(timecode->samples[0].offset, start, 4));
  EXPECT_EQ(start[0] << 24 | start[1] << 16 | start[2] << 8 | start[3], 90000);
}

TEST(MovieTest, HostileMoviesGiveAClearStatus) {
  const std::string folder = TempPath("hostile");
  ASSERT_TRUE(RunCommand(
      "python3 " +
      Quote(std::string(std::getenv("KELVRA_SOURCE_DIR")) + "/platform/Movscan/tests/hostile_movies.py") +
      " " + Quote(folder)));
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // The file name up to its first '-' carries the expected status, so "ok-minimal.mov" expects
    // Ok. A prefix not listed below expects Damaged, which a new file's name must take into
    // account.
    const std::string kind = name.substr(0, name.find('-'));
    const MovieStatus expected = kind == "ok"          ? MovieStatus::Ok
                                 : kind == "notamovie" ? MovieStatus::NotAMovie
                                 : kind == "toolarge"  ? MovieStatus::TooLarge
                                                       : MovieStatus::Damaged;
    // Exactly the file's bytes in memory, so that any read past them shows.
    std::vector<std::uint8_t> bytes = kelvra::testkit::ReadBytes(entry.path().string());
    const ByteSource source = [&bytes](std::uint64_t offset, void* buffer, std::size_t count) {
      // The offset is tested first so that the subtraction cannot wrap. With 100 bytes, offset 90
      // and count 20, 20 > 10 refuses the read.
      if (offset > bytes.size() || count > bytes.size() - offset) return false;
      std::copy_n(bytes.data() + offset, count, static_cast<std::uint8_t*>(buffer));
      return true;
    };
    Movie movie;
    EXPECT_EQ(ReadMovie(source, bytes.size(), &movie), expected) << name;
    ++seen;
    // What the movies that read say of their data and channels.
    if (name == "ok-minimal.mov" || name == "ok-dref-elsewhere.mov") {
      ASSERT_EQ(movie.tracks.size(), 1u);
      EXPECT_EQ(movie.tracks[0].mediaInFile, name == "ok-minimal.mov") << name;
    }
    if (name == "ok-chan-naming-channel-40.mov" || name == "ok-chan-count-2-32.mov") {
      ASSERT_EQ(movie.tracks.size(), 1u);
      const std::vector<std::uint32_t> labels =
          name == "ok-chan-count-2-32.mov" ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{40, 1};
      EXPECT_EQ(movie.tracks[0].channelLabels, labels) << name;
    }
  }
  // An empty folder would pass the loop without a single check; this makes that a failure.
  EXPECT_GE(seen, 10);
}

// ffmpeg's movie of `channels` channels with its 'chan' atom's tag and bitmap
// rewritten in place (when `tag` is not 0), or its first data reference
// turned into one naming another file.
std::vector<std::uint8_t> SoundMovie(const std::string& layout, std::uint32_t tag, bool elsewhere) {
  const std::string path = SharedFile("sound-" + layout + ".mov", [&layout](const std::string& out) {
    return RunCommand(
        "ffmpeg -v error -y -f lavfi -i " +
        Quote("aevalsrc=0.1|0.2|0.3|0.4|0.5|0.6:s=48000:d=0.2,aformat=channel_layouts=" + layout) +
        " -c:a pcm_s16le -f mov " + Quote(out));
  });
  // Patches go into this copy in memory, leaving the shared file as ffmpeg wrote it for other
  // cases of the same layout.
  std::vector<std::uint8_t> bytes = kelvra::testkit::ReadBytes(path);
  // Gives bytes.size() when the pattern is absent, so the bounds tests below then return an empty
  // vector, which the caller asserts against.
  const auto find = [&bytes](const char* pattern, std::size_t length) {
    return std::search(bytes.begin(), bytes.end(), pattern, pattern + length) - bytes.begin();
  };
  if (tag != 0) {
    // From the start of "chan", four bytes of type and four of version and flags precede the tag
    // at +8; the bitmap follows at +12. Tag 123 << 16 | 6 is written as 00 7B 00 06.
    const auto at = static_cast<std::size_t>(find("chan", 4));
    if (at + 16 > bytes.size()) return {};
    for (int i = 0; i < 4; ++i)
      bytes[at + 8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(tag >> (24 - 8 * i));
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 12), 4, 0);
  }
  if (elsewhere) {
    // The first data reference entry's flags end 23 bytes after "dref".
    const auto at = static_cast<std::size_t>(find("dref", 4)) + 12;
    // The last flag byte must be 1, the mark of a self-contained reference, or there would be
    // nothing to clear.
    if (at + 12 > bytes.size() || bytes[at + 11] != 1) return {};
    bytes[at + 11] = 0;  // no longer the movie's own file
  }
  return bytes;
}

TEST(MovieTest, ChannelLayoutsAndDataReferencesReadAsStored) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  struct Case {
    const char* layout;  // ffmpeg's, which it stores as a tag or a bitmap
    // 0 leaves the 'chan' atom as ffmpeg wrote it.
    std::uint32_t tag;   // rewritten to
    bool elsewhere;
    // Order counts: 1, 3, 2, 5, 6, 4 means left, centre, right, left surround, right surround,
    // LFE.
    std::vector<std::uint32_t> labels;
  } cases[] = {
      {"mono", 0, false, {42}},
      {"stereo", 0, false, {1, 2}},
      {"5.1", 0, false, {1, 2, 3, 4, 5, 6}},  // a bitmap: L R C LFE Ls Rs
      {"5.1", 123u << 16 | 6, false, {1, 3, 2, 5, 6, 4}},
      {"5.1", 124u << 16 | 6, false, {3, 1, 2, 5, 6, 4}},
      {"5.1", 0xABCDu << 16 | 6, false, {}},  // a layout this reader does not know
      {"stereo", 0, true, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.tag) + (c.elsewhere ? " elsewhere" : ""));
    const std::vector<std::uint8_t> bytes = SoundMovie(c.layout, c.tag, c.elsewhere);
    ASSERT_FALSE(bytes.empty());
    const ByteSource source = [&bytes](std::uint64_t offset, void* buffer, std::size_t count) {
      if (offset > bytes.size() || count > bytes.size() - offset) return false;
      std::copy_n(bytes.data() + offset, count, static_cast<std::uint8_t*>(buffer));
      return true;
    };
    Movie movie;
    ASSERT_EQ(ReadMovie(source, bytes.size(), &movie), MovieStatus::Ok);
    const Track* sound = FindTrack(movie, FourCC("soun"));
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->channelLabels, c.labels);
    EXPECT_EQ(sound->mediaInFile, !c.elsewhere);
  }
}

TEST(MovieTest, LimitsHold) {
  // A movie atom past the limit is not read at all.
  std::vector<std::uint8_t> header = {0, 0, 0x10, 0, 'm', 'o', 'o', 'v'};
  // Zeros fill the buffer to 0x1000 bytes, the size the atom's header declares, so the atom fits
  // the file exactly.
  header.resize(0x1000);
  const ByteSource source = [&header](std::uint64_t offset, void* buffer, std::size_t count) {
    if (offset > header.size() || count > header.size() - offset) return false;
    std::copy_n(header.data() + offset, count, static_cast<std::uint8_t*>(buffer));
    return true;
  };
  Movie movie;
  ReadLimits small;
  small.maxMovieAtom = 0x100;
  EXPECT_EQ(ReadMovie(source, header.size(), &movie, small), MovieStatus::TooLarge);
  // The same bytes read under the default limit, which shows that the size limit alone caused the
  // refusal above.
  EXPECT_EQ(ReadMovie(source, header.size(), &movie), MovieStatus::Ok);
}

}  // namespace
}  // namespace QT
