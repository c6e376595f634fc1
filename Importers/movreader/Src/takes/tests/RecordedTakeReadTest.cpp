// The recorder's own QuickTime takes read back through the native reader:
// frame for frame the DV the writer was given, with its timecode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QTNativeReader.h"
#include "QTServerReader.h"
#include "mediafiles/testkit/QtMovieAtoms.h"
#include "mediafiles/testkit/WriterTestSupport.h"

namespace {

using QT::FourCC;
using qttest::Bytes;
using writertest::DvFixture;
using writertest::RecordingCallback;

// Each case has the writer make a take from a DV fixture and then follows one of two paths. Where
// the native reader takes the picture, every frame is compared with the bytes the writer was
// given. Where it leaves the picture to the server, only its sound is checked, and a
// QTServerReader is opened on the same file for the rest.
TEST(RecordedTakeReadTest, TakesReadBackFrameForFrameWithTheirTimecode) {
  if (!qttest::HaveJudges()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  struct Case {
    const char* name;
    bool ntsc, avid;
    const char* timecode;  // written into the DV by ffmpeg
    const char* text;      // as the reader shows the take's start
  } cases[] = {
      {"pal-apple", false, false, "10:00:00:00", "10:00:00:00"},
      {"ntsc-apple", true, false, "01:02:03;04", "01;02;03;04"},
      // Avid's flavour names its DV 'AVdv', a codec type the native reader
      // leaves to the QuickTime server.
      {"pal-avid", false, true, "23:59:58:12", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DvFixture fx =
        writertest::MakeDvFixture({std::string("take-src-") + c.name, c.ntsc, 1.0, true, c.timecode});
    ASSERT_TRUE(fx.ok());
    RecordingCallback cb(std::string("take-") + c.name);
    qttest::Options options;
    options.avid = c.avid;
    const std::string path = qttest::WriteMovie(fx.frames, cb, options);
    ASSERT_FALSE(path.empty());

    QTNativeReader reader(nullptr, 1);
    // Each char becomes one UTF-16 unit, which keeps the path intact only while it is ASCII.
    ASSERT_EQ(reader.Open(std::u16string(path.begin(), path.end()), FourCC("MooV")), 0);
    ImporterFileInfoRecord info{};
    bool videoServer = false, audioServer = false;
    ASSERT_EQ(reader.GetInfo(&info, &videoServer, &audioServer), 0);
    // A null text selects the server path. The branch ends in continue, so the native frame checks
    // after it run only for the two Apple cases.
    if (c.text == nullptr) {
      // Plain DV frames, as ffprobe and ffmpeg's stream copy read them, under
      // a codec type the native reader leaves to the server; the sound is
      // read natively, as ffmpeg decodes it.
      EXPECT_TRUE(videoServer);
      EXPECT_FALSE(audioServer);
      EXPECT_EQ(writertest::Capture("ffprobe -v error -select_streams v -show_entries "
                                    "stream=codec_name,codec_tag_string -of csv=p=0 " +
                                    writertest::Quote(path)),
                "dvvideo,AVdv\n");
      const std::string copied = path + ".dv";
      ASSERT_TRUE(writertest::RunCommand("ffmpeg -v error -y -i " + writertest::Quote(path) +
                                         " -map 0:v -c copy -f rawvideo " + writertest::Quote(copied)));
      // The stream copy writes the packets back to back with no container around them, so it must
      // equal the fixture's frames joined in order; a lost, reordered or altered frame makes the
      // two differ.
      Bytes joined;
      for (const Bytes& f : fx.frames) joined.insert(joined.end(), f.begin(), f.end());
      EXPECT_TRUE(writertest::ReadBytes(copied) == joined);
      // The native reader describes only what it will read itself: the picture it hands over stays
      // unset here while the sound is filled in.
      EXPECT_EQ(info.bytes[kCvFileInfo_HasVideo], 0);
      ASSERT_EQ(info.bytes[kCvFileInfo_HasAudio], 1);
      const std::string decoded = path + ".f32";
      ASSERT_TRUE(writertest::RunCommand("ffmpeg -v error -y -i " + writertest::Quote(path) +
                                         " -map 0:a:0 -f f32le " + writertest::Quote(decoded)));
      const Bytes expected = writertest::ReadBytes(decoded);
      std::int32_t channels = 0;
      std::memcpy(&channels, info.bytes + kCvFileInfo_Channels, sizeof channels);
      ASSERT_GT(channels, 0);
      // ffmpeg's output is interleaved 4-byte floats, so 384000 bytes in two channels would be
      // 384000 / 4 / 2 = 48000 frames. The channel check before this also guards the division.
      const std::size_t frames = expected.size() / 4 / static_cast<std::size_t>(channels);
      ASSERT_GT(frames, 0u);
      // ReadAudio fills one buffer per channel. The pointers taken from these vectors stay valid
      // because none of them is resized afterwards.
      std::vector<std::vector<float>> got(static_cast<std::size_t>(channels), std::vector<float>(frames));
      std::vector<float*> buffers;
      for (auto& g : got) buffers.push_back(g.data());
      ImporterAudioRecord request{};
      request.frameCount = static_cast<std::int32_t>(frames);
      request.channels = buffers.data();
      ASSERT_EQ(reader.ReadAudio(&request), 0);
      std::size_t wrong = 0;
      // Sample f of channel ch lies at byte (f * channels + ch) * 4 of the interleaved data: in
      // stereo, frame 10 of channel 1 is at (20 + 1) * 4 = 84. The comparison is bit for bit, with
      // no tolerance, and counting the mismatches gives one failure instead of thousands.
      for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t ch = 0; ch < got.size(); ++ch)
          if (std::memcmp(expected.data() + (f * got.size() + ch) * 4, &got[ch][f], 4) != 0) ++wrong;
      EXPECT_EQ(wrong, 0u);

      // The server reads the picture: every frame of the take, at its rate,
      // with the timecode ffprobe reads.
      QTServerReader server(nullptr, 1);
      ASSERT_EQ(server.Open(std::u16string(path.begin(), path.end())), 0);
      ImporterFileInfoRecord video{};
      ASSERT_EQ(server.GetInfo(&video, false, true), 0);
      // The record is a plain byte array with fields at offsets, so words are copied out, which
      // needs no alignment.
      const auto word = [&video](std::size_t at) {
        std::int32_t v = 0;
        std::memcpy(&v, video.bytes + at, sizeof v);
        return v;
      };
      EXPECT_EQ(video.bytes[kCvFileInfo_HasVideo], 1);
      EXPECT_EQ(static_cast<std::uint32_t>(word(kCvFileInfo_Subtype)), FourCC("AVdv"));
      EXPECT_EQ(word(kCvFileInfo_Width), 720);
      EXPECT_EQ(word(kCvFileInfo_Height), 576);
      // Multiplying instead of dividing accepts any time scale that gives 25 frames a second, such
      // as 25 over 1 or 600 over 24.
      EXPECT_EQ(word(kCvFileInfo_TimeBaseRate), 25 * word(kCvFileInfo_TimeBaseSample));
      // The length counts time base units, not frames: 25 frames of 24 units each would be 600.
      EXPECT_EQ(word(kCvFileInfo_Length),
                static_cast<std::int32_t>(fx.frames.size()) * word(kCvFileInfo_TimeBaseSample));
      ImporterTimeInfoRecord time{};
      ASSERT_EQ(server.GetTimeInfo(&time), 0);
      // ffprobe first shows that the file itself carries the timecode, so a mismatch in the next
      // checks points at the server reader.
      EXPECT_EQ(writertest::Capture("ffprobe -v error -select_streams v -show_entries stream_tags=timecode "
                                    "-of csv=p=0 " +
                                    writertest::Quote(path)),
                std::string(c.timecode) + "\n");
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(time.bytes + kCvTimeInfo_Timecode)), c.timecode);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(time.bytes + kCvTimeInfo_AltTimecode)), c.timecode);
      continue;
    }
    EXPECT_FALSE(videoServer);
    EXPECT_FALSE(audioServer);
    // A fatal check, so the loop neither asks for frames the reader lacks nor overlooks extra
    // ones.
    ASSERT_EQ(reader.FrameCount(), static_cast<std::int64_t>(fx.frames.size()));
    for (std::size_t f = 0; f < fx.frames.size(); ++f) {
      std::vector<std::uint8_t> frame;
      ASSERT_EQ(reader.ReadFrame(static_cast<std::int64_t>(f), &frame), 0);
      // Comparing inside ASSERT_TRUE keeps gtest from printing frame bytes when they differ.
      ASSERT_TRUE(frame == fx.frames[f]) << "frame " << f;
    }
    ImporterTimeInfoRecord time{};
    ASSERT_EQ(reader.GetTimeInfo(&time), 0);
    // The drop-frame take goes in as 01:02:03;04 and is shown with semicolons throughout.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(time.bytes + kCvTimeInfo_AltTimecode)), c.text);
  }
}

}  // namespace
