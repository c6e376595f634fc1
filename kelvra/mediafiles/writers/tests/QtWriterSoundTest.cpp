#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mediafiles/testkit/QtMovieAtoms.h"
#include "mediafiles/testkit/WriterTestSupport.h"
#include "mediafiles/writers/DVQTWriter.h"

namespace {

using namespace qttest;
using writertest::DvFixture;

struct ProfessionalCase {
  const char* name;
  const char* size;
  std::uint32_t frameBytes;
  bool avid;
  const char* codecTag;
  std::uint32_t aresCode;
};

// DVCPRO 50 and DVCPRO HD carry two stereo pairs; each gets a sound track of
// its own, channels 1 and 2 in the first.
TEST(QtWriterSound, ProfessionalFormatsHaveTwoSoundTracksInChannelOrder) {
  if (!HaveJudges()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const std::vector<ProfessionalCase> cases = {
      {"dv50-apple", "720x576", 288000, false, "dv5p", 0},
      {"dv50-avid", "720x576", 288000, true, "AVdv", 0x8E},
      {"hd1080-apple", "1440x1080", 576000, false, "dvh5", 0},
      {"hd1080-avid", "1440x1080", 576000, true, "AVd1", 0x0960},
  };
  for (const ProfessionalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Two pairs that differ: the second is the first at half volume.
    writertest::DvFixtureSpec spec{
        std::string("src-") + c.name,
        false,
        0.4,
        true,
        "10:00:00:00",
        "-filter_complex '[1:a]asplit[a][b];[b]volume=0.5[c]' -map 0:v -map '[a]' -map '[c]'"};
    spec.size = c.size;
    spec.pixelFormat = "yuv422p";
    const DvFixture fx = writertest::MakeDvFixture(spec);
    ASSERT_TRUE(fx.ok());
    ASSERT_EQ(c.frameBytes, fx.frames.front().size());
    RecordingCallback cb(c.name);
    Options options;
    options.avid = c.avid;
    const std::string path = WriteMovie(fx.frames, cb, options);
    const Bytes b = writertest::ReadBytes(path);
    const std::vector<std::size_t> tracks = Tracks(b);
    ASSERT_EQ(4u, tracks.size());
    EXPECT_EQ("soun", HandlerOf(b, tracks[0]));
    EXPECT_EQ("soun", HandlerOf(b, tracks[1]));
    const std::string json = writertest::FfprobeJson(path, "-select_streams v");
    EXPECT_EQ("dvvideo", writertest::JsonValue(json, "codec_name"));
    EXPECT_EQ(c.codecTag, writertest::JsonValue(json, "codec_tag_string"));
    EXPECT_EQ(std::to_string(fx.frames.size()), writertest::JsonValue(json, "nb_frames"));
    const std::string first = DecodedAudio(fx.path, "a:0");
    const std::string second = DecodedAudio(fx.path, "a:1");
    ASSERT_FALSE(first.empty());
    ASSERT_NE(first, second);
    EXPECT_TRUE(first == DecodedAudio(path, "a:0")) << "track 1 carries channels 1 and 2";
    EXPECT_TRUE(second == DecodedAudio(path, "a:1")) << "track 2 carries channels 3 and 4";
    EXPECT_EQ(writertest::FrameHashes(fx.path, "v:0"), writertest::FrameHashes(path, "v:0"));
    if (c.avid) {
      // "ARES" is the third extension, behind "ACLR" and "APRG".
      const std::size_t stsd = Inside(b, TrackOf(b, "vide"), {"mdia", "minf", "stbl", "stsd"});
      EXPECT_EQ(c.aresCode, Be32(b, stsd + 16 + 86 + 24 + 24 + 16));
    }
  }
}

// Sound handed in from elsewhere (the writer taking none out of the frames)
// in deliveries much larger than a chunk: chunks grow toward the delivery
// size, every slot is reserved at the size of the chunk that goes into it,
// and neither pictures nor sound are damaged.
TEST(QtWriterSound, LargeSoundDeliveriesGrowChunksWithoutTouchingPictures) {
  if (!HaveJudges()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const DvFixture fx = writertest::MakeDvFixture({"src-deliveries", false, 1.0, true, "", ""});
  ASSERT_TRUE(fx.ok());
  RecordingCallback cb("deliveries");
  DVQTWriter writer(u"", 0, false, false, false, false, true);
  writer.SetCallback(&cb);
  constexpr std::uint32_t kDelivery = 20000;  // 5,000 stereo samples, far above one 8,192-byte chunk
  std::string given;
  std::uint32_t seed = 1;
  for (const Bytes& f : fx.frames) {
    ASSERT_EQ(1, writer.WriteSample(f.data(), static_cast<std::uint32_t>(f.size()), 0, false));
    std::string block(kDelivery, '\0');
    for (char& c : block) {
      seed = seed * 1103515245u + 12345u;
      c = static_cast<char>(seed >> 16);
    }
    ASSERT_EQ(0, writer.WriteAudio(0, block.data(), kDelivery));
    given += block;
  }
  EXPECT_EQ(qd::mediaio::kWriterFailed, writer.WriteAudio(3, given.data(), 4)) << "no such sound track";
  EXPECT_GT(0, writer.WriteAudio(0, given.data(), 6)) << "not whole stereo samples";
  ASSERT_EQ(0, writer.Close());

  const std::string path = cb.Path();
  EXPECT_TRUE(given == DecodedAudio(path, "a:0")) << "sound differs from what was delivered";
  EXPECT_EQ(writertest::FrameHashes(fx.path, "v:0"), writertest::FrameHashes(path, "v:0"));
  const Bytes b = writertest::ReadBytes(path);
  const std::size_t soun = TrackOf(b, "soun");
  ASSERT_NE(std::string::npos, soun);
  const std::size_t stsc = Inside(b, Inside(b, soun, {"mdia", "minf", "stbl"}), {"stsc"});
  const std::uint32_t runs = Be32(b, stsc + 12);
  ASSERT_GT(runs, 2u);
  EXPECT_EQ(8192u / 4, Be32(b, stsc + 20)) << "the first chunk holds one frame's worth";
  EXPECT_GT(Be32(b, stsc + 20 + 12), Be32(b, stsc + 20)) << "later chunks are larger";
}

// The sound of a frame written as a single picture stays out of the movie,
// as does sound when the writer is told to take none.
TEST(QtWriterSound, NoSoundTrackWithoutSound) {
  if (!HaveJudges()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const DvFixture fx = writertest::MakeDvFixture({"src-silent", false, 0.2, true, "", ""});
  ASSERT_TRUE(fx.ok());
  for (const bool onePicture : {false, true}) {
    SCOPED_TRACE(onePicture ? "one picture" : "audio off");
    RecordingCallback cb(onePicture ? "one-picture" : "audio-off");
    DVQTWriter writer(u"", 0, false, false, false, false, !onePicture);
    writer.SetCallback(&cb);
    for (const Bytes& f : fx.frames) {
      EXPECT_EQ(1, writer.WriteSample(f.data(), static_cast<std::uint32_t>(f.size()), 0, onePicture));
    }
    EXPECT_EQ(0, writer.Close());
    EXPECT_EQ("",
              writertest::JsonValue(writertest::FfprobeJson(cb.Path(), "-select_streams a"), "codec_name"));
    EXPECT_EQ("dvvideo",
              writertest::JsonValue(writertest::FfprobeJson(cb.Path(), "-select_streams v"), "codec_name"));
    EXPECT_EQ(std::string::npos, TrackOf(writertest::ReadBytes(cb.Path()), "soun"));
  }
}

}  // namespace
