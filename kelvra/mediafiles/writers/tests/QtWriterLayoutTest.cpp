/*
 * Checks where the writer puts things, byte by byte: chunk positions, atom fields, image
 * descriptions and the track matrix. Each test turns a generated DV fixture into a movie through
 * the recording callback, reads the finished file into memory and looks atoms up by path. The
 * helpers at the top rebuild chunk tables from the sample table atoms, so that the tests can
 * compare plain offsets and counts. Tests skip themselves when the external tools are missing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Clock.h"
#include "mediafiles/testkit/QtMovieAtoms.h"
#include "mediafiles/testkit/WriterTestSupport.h"
#include "mediafiles/writers/DVQTWriter.h"

namespace {

using namespace qttest;
using writertest::DvFixture;

// The sample table atom of a track.
std::size_t SampleTable(const Bytes& b, std::size_t trak) {
  return Inside(b, trak, {"mdia", "minf", "stbl"});
}

std::vector<std::uint32_t> ChunkOffsets(const Bytes& b, std::size_t trak) {
  // Reads 32-bit offsets: the count is at 12 and the entries start at 16. A track without "stco"
  // yields an empty list, which the callers' size checks catch.
  const std::size_t stco = Inside(b, SampleTable(b, trak), {"stco"});
  std::vector<std::uint32_t> offsets;
  if (stco == std::string::npos) return offsets;
  for (std::uint32_t i = 0; i < Be32(b, stco + 12); ++i) offsets.push_back(Be32(b, stco + 16 + 4 * i));
  return offsets;
}

// Samples per chunk of every chunk, from the sample-to-chunk runs.
std::vector<std::uint32_t> SamplesPerChunk(const Bytes& b, std::size_t trak) {
  const std::size_t stsc = Inside(b, SampleTable(b, trak), {"stsc"});
  const std::size_t chunks = ChunkOffsets(b, trak).size();
  std::vector<std::uint32_t> out;
  // A run is 12 bytes: first chunk (counted from 1), samples per chunk, description index. It
  // holds until the next run's first chunk, and the last one until chunks + 1. With 5 chunks, the
  // runs (1, 1664) and (3, 1000) expand to 1664, 1664, 1000, 1000, 1000.
  const std::uint32_t runs = Be32(b, stsc + 12);
  for (std::uint32_t r = 0; r < runs; ++r) {
    const std::uint32_t first = Be32(b, stsc + 16 + 12 * r);
    const std::uint32_t next =
        r + 1 < runs ? Be32(b, stsc + 16 + 12 * (r + 1)) : static_cast<std::uint32_t>(chunks + 1);
    for (std::uint32_t c = first; c < next; ++c) out.push_back(Be32(b, stsc + 20 + 12 * r));
  }
  return out;
}

// The video sample description's first byte (its size field).
std::size_t VideoDescription(const Bytes& b) {
  // Skips the "stsd" atom header (8 bytes), version and flags (4) and the entry count (4).
  return Inside(b, SampleTable(b, TrackOf(b, "vide")), {"stsd"}) + 16;
}

// A 525-line DV 25 recording lays its sound and pictures out in whole units:
// one reserved sound slot of 6,656 bytes at 512, the video from 7,168 in
// 120,320-byte steps, the next sound slot behind the second picture.
TEST(QtWriterLayout, NtscDvInterleavesSoundSlotsWithPictures) {
  if (!HaveJudges()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const DvFixture fx = writertest::MakeDvFixture({"layout-ntsc", true, 0.2, true, "01:00:00:00", ""});
  ASSERT_TRUE(fx.ok());
  RecordingCallback cb("layout-ntsc");
  // 2022-06-18 01:46:40 UTC as a file time.
  base::ManualClock clock(0, 133000000000000000ull);
  Bytes b;
  {
    // The fixed clock must be in force while the movie is written, or the creation time checked
    // below would be the real one.
    base::ScopedClock scoped(clock);
    b = writertest::ReadBytes(WriteMovie(fx.frames, cb));
  }
  ASSERT_GT(b.size(), 512u);

  const std::size_t moov = Find(b, 0, b.size(), {"moov"});
  ASSERT_NE(std::string::npos, moov);
  // An empty 8-byte atom comes first, so the "mdat" header starts at 8 with its type at 12. Its
  // size therefore counts from 8, not from the start of the file.
  EXPECT_EQ(0u, std::memcmp(&b[0], "\0\0\0\x08wide", 8));
  EXPECT_EQ(0u, std::memcmp(&b[12], "mdat", 4));
  EXPECT_EQ(moov - 8, Be32(b, 8)) << "mdat runs up to the movie resource";
  EXPECT_EQ(0u, b.size() % 512);
  EXPECT_EQ(0u, (b.size() - moov) % 512);

  const std::size_t mvhd = Inside(b, moov, {"mvhd"});
  EXPECT_EQ(108u, Be32(b, mvhd));
  // Both numbers are 100 ns ticks since 1601, the second being the start of 1904. The difference
  // is 3,738,371,200 seconds, which still fits in 32 bits.
  constexpr std::uint32_t kSeconds1904 = (133000000000000000ull - 95616288000000000ull) / 10000000;
  EXPECT_EQ(kSeconds1904, Be32(b, mvhd + 12)) << "created now, counted from 1904";
  EXPECT_EQ(kSeconds1904, Be32(b, mvhd + 16));
  // At 29,970 units per second and 1,000 units per picture the movie runs at 29.97 pictures per
  // second, so its duration is the picture count times 1,000.
  EXPECT_EQ(29970u, Be32(b, mvhd + 20));
  EXPECT_EQ(fx.frames.size() * 1000, Be32(b, mvhd + 24));
  EXPECT_EQ(4u, Be32(b, mvhd + 104)) << "next track ID";

  const std::vector<std::size_t> tracks = Tracks(b);
  ASSERT_EQ(3u, tracks.size());
  EXPECT_EQ("soun", HandlerOf(b, tracks[0]));
  EXPECT_EQ("tmcd", HandlerOf(b, tracks[1]));
  EXPECT_EQ("vide", HandlerOf(b, tracks[2]));
  // Track IDs follow the file order from 1, which gives the time code track at index 1 the ID 2
  // that the video's reference must name.
  for (std::size_t i = 0; i < tracks.size(); ++i)
    EXPECT_EQ(i + 1, Be32(b, Inside(b, tracks[i], {"tkhd"}) + 20));
  EXPECT_EQ(2u, Be32(b, Inside(b, tracks[2], {"tref", "tmcd"}) + 8)) << "video refers to its time code";

  const std::vector<std::uint32_t> video = ChunkOffsets(b, tracks[2]);
  ASSERT_EQ(fx.frames.size(), video.size());
  // 512 + 6,656 = 7,168. A 120,000-byte picture fills 235 units of 512, hence the step of 120,320,
  // and the third picture lands at 7,168 + 240,640 + 6,656 = 254,464.
  EXPECT_EQ(7168u, video[0]);
  EXPECT_EQ(7168u + 120320u, video[1]);
  EXPECT_EQ(7168u + 2 * 120320u + 6656u, video[2]) << "a sound slot sits behind the second picture";
  const std::size_t stsz = Inside(b, SampleTable(b, tracks[2]), {"stsz"});
  // The table gives the real picture size; the 320 bytes of padding show up in the chunk offsets
  // alone.
  EXPECT_EQ(120000u, Be32(b, stsz + 12));
  EXPECT_EQ(fx.frames.size(), Be32(b, stsz + 16));

  const std::vector<std::uint32_t> sound = ChunkOffsets(b, tracks[0]);
  ASSERT_GE(sound.size(), 2u);
  EXPECT_EQ(512u, sound[0]);
  EXPECT_EQ(7168u + 2 * 120320u, sound[1]);
  // Four bytes per stereo sample make 1,664 samples in the first slot.
  EXPECT_EQ(6656u / 4, SamplesPerChunk(b, tracks[0]).front());
  const std::vector<std::uint32_t> timecode = ChunkOffsets(b, tracks[1]);
  ASSERT_EQ(1u, timecode.size());
  EXPECT_EQ(16u, timecode[0]);
}

// One flavour's expectations: atoms lists the extensions in the order they must appear, and
// trackWidth is the displayed width in pixels.
struct ExtensionCase {
  const char* name;
  bool avid;
  std::vector<const char*> atoms;
  std::uint32_t trackWidth;
};

// Each flavour describes the pictures with its own codec type and image
// description extensions.
TEST(QtWriterLayout, FlavoursWriteTheirOwnImageDescription) {
  if (!HaveJudges()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const DvFixture fx = writertest::MakeDvFixture({"ext-ntsc", true, 0.1, true, "", ""});
  ASSERT_TRUE(fx.ok());
  const std::vector<ExtensionCase> cases = {
      {"apple", false, {"colr", "fiel", "pasp", "clap"}, 720},
      {"avid", true, {"ACLR", "APRG", "ARES"}, 640},
  };
  for (const ExtensionCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCallback cb(std::string("ext-") + c.name);
    Options options;
    options.avid = c.avid;
    const Bytes b = writertest::ReadBytes(WriteMovie(fx.frames, cb, options));
    const std::size_t desc = VideoDescription(b);
    EXPECT_EQ(c.avid ? "AVdv" : "dvc ", std::string(reinterpret_cast<const char*>(&b[desc + 4]), 4));
    EXPECT_EQ(c.avid ? "AVID" : "appl", std::string(reinterpret_cast<const char*>(&b[desc + 20]), 4));
    // The codec name is a Pascal string: its length is at 50, its characters start at 51.
    const std::string name(reinterpret_cast<const char*>(&b[desc + 51]), b[desc + 50]);
    EXPECT_EQ(c.avid ? "Avid DV 25 Codec" : "DV/DVCPRO - NTSC", name);
    // The extensions follow the 86-byte description, closed by four zero bytes.
    std::size_t at = desc + 86;
    for (const char* atom : c.atoms) {
      EXPECT_EQ(atom, std::string(reinterpret_cast<const char*>(&b[at + 4]), 4));
      // Each extension starts with its own size, so adding it leads to the next one. After the
      // loop, at points to the closing zeros, which the description's size includes.
      at += Be32(b, at);
    }
    EXPECT_EQ(0u, Be32(b, at));
    EXPECT_EQ(at + 4 - desc, Be32(b, desc));
    if (c.avid) {
      // "ACLR" and "APRG" take 24 bytes each in front of it.
      const std::size_t ares = desc + 86 + 24 + 24;
      EXPECT_EQ(120u, Be32(b, ares));
      const std::vector<std::uint32_t> values = {0x8C, 640, 240, 2, 0, 1};
      for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], Be32(b, ares + 16 + 4 * i)) << i;
    } else {
      // "colr" takes 18 bytes and "fiel" 10. The pixel aspect is 1,920:2,160, or 8:9, which shows
      // 720x480 pixels as a 4:3 picture.
      const std::size_t pasp = desc + 86 + 18 + 10;
      EXPECT_EQ(480u * 4, Be32(b, pasp + 8));
      EXPECT_EQ(720u * 3, Be32(b, pasp + 12));
    }
    const std::size_t tkhd = Inside(b, TrackOf(b, "vide"), {"tkhd"});
    // Track width and height are 16.16 fixed point, so the pixel count sits in the upper half.
    EXPECT_EQ(c.trackWidth << 16, Be32(b, tkhd + 84));
    EXPECT_EQ(480u << 16, Be32(b, tkhd + 88));
    EXPECT_EQ("dvvideo",
              writertest::JsonValue(writertest::FfprobeJson(cb.Path(), "-select_streams v"), "codec_name"));
  }
}

// Mirrored pictures are shown flipped through the track matrix.
TEST(QtWriterLayout, FlipsGoIntoTheTrackMatrix) {
  if (!HaveJudges()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const DvFixture fx = writertest::MakeDvFixture({"flip-pal", false, 0.1, true, "", ""});
  ASSERT_TRUE(fx.ok());
  RecordingCallback cb("flip");
  Options options;
  options.flipHorizontal = true;
  options.flipVertical = true;
  const Bytes b = writertest::ReadBytes(WriteMovie(fx.frames, cb, options));
  const std::size_t matrix = Inside(b, TrackOf(b, "vide"), {"tkhd"}) + 48;
  // Row by row, 0xFFFF0000 is -1.0 in 16.16 and the last value is 1.0 in 2.30. Negating both axes
  // moves the picture to negative coordinates, so it is shifted back by 720 and 576: the corner
  // (0, 0) ends up at (720, 576).
  const std::vector<std::uint32_t> expected = {0xFFFF0000, 0,          0,          0,         0xFFFF0000,
                                               0,          720u << 16, 576u << 16, 0x40000000};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], Be32(b, matrix + 4 * i)) << i;
  // A sound track has no picture to flip.
  const std::size_t sound = Inside(b, TrackOf(b, "soun"), {"tkhd"}) + 48;
  EXPECT_EQ(0x00010000u, Be32(b, sound));
  EXPECT_EQ(0x00010000u, Be32(b, sound + 16));
}

}  // namespace
