// The recorder's own QuickTime takes read back through the native reader:
// frame for frame the DV the writer was given, with its timecode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QTNativeReader.h"
#include "QtMovieAtoms.h"
#include "WriterTestSupport.h"

namespace {

using QT::FourCC;
using qttest::Bytes;
using writertest::DvFixture;
using writertest::RecordingCallback;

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
      // Avid's flavour names its DV 'AVdv', which only the QuickTime server reads.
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
    ASSERT_EQ(reader.Open(std::u16string(path.begin(), path.end()), FourCC("MooV")), 0);
    ImporterFileInfoRecord info{};
    bool videoServer = false, audioServer = false;
    ASSERT_EQ(reader.GetInfo(&info, &videoServer, &audioServer), 0);
    if (c.text == nullptr) {
      EXPECT_TRUE(videoServer);
      continue;
    }
    EXPECT_FALSE(videoServer);
    EXPECT_FALSE(audioServer);
    ASSERT_EQ(reader.FrameCount(), static_cast<std::int64_t>(fx.frames.size()));
    for (std::size_t f = 0; f < fx.frames.size(); ++f) {
      std::vector<std::uint8_t> frame;
      ASSERT_EQ(reader.ReadFrame(static_cast<std::int64_t>(f), &frame), 0);
      ASSERT_TRUE(frame == fx.frames[f]) << "frame " << f;
    }
    ImporterTimeInfoRecord time{};
    ASSERT_EQ(reader.GetTimeInfo(&time), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(time.bytes + kCvTimeInfo_AltTimecode)), c.text);
  }
}

}  // namespace
