// An HDV file opened as the program opens a clip: the media layer's start
// loads mpegreader.cvm, and the import library's factory makes the clip's
// media information through the file importer and the plug-in.
#include <gtest/gtest.h>

#include <filesystem>

#include "ImporterFrame/testing/HostClip.h"
#include "ImporterFrame/testing/HostTakeXmp.h"
#include "IngesthubInitialize.h"
#include "mediafiles/testkit/TsWriterSupport.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using ImporterFrame::testing::HostClip;
using kelvra::testkit::Quote;

TEST(HostOpensAnHdvFileTest, TheFactoryMakesAnHdvFilesMediaInformationThroughThePlugin) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  ImporterFrame::testing::UsePluginAlone(KELVRA_MPEGREADER_PLUGIN, "mpegreader.cvm", "open");
  // Two seconds of HDV: 1440 x 1080 interlaced MPEG-2 at 29.97 with MPEG audio.
  const std::string movie = kelvra::testkit::TempPath("take.m2t");
  ASSERT_TRUE(kelvra::testkit::RunCommand(
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=1440x1080:rate=30000/1001 -f lavfi -i "
      "sine=frequency=440:sample_rate=48000 -t 2 -c:v mpeg2video -b:v 8M -flags +ilme+ildct -top 1 "
      "-aspect 16:9 -c:a mp2 -ac 2 -f mpegts " +
      Quote(movie)));

  {
    HostClip clip(movie);
    ASSERT_EQ(clip.Result(), 0);
    ASSERT_TRUE(clip.Info());
    EXPECT_EQ(clip.Info()->GetMediaPath(), clip.Path());
    EXPECT_EQ(clip.StreamCount(YW::kMediaType_Video), 1);
    EXPECT_GE(clip.StreamCount(YW::kMediaType_Audio), 1);
    auto stream = clip.VideoSource(yulmediatypes::kFrameRate_VideoNTSC);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->GetFrameRate(), yulmediatypes::kFrameRate_VideoNTSC);
    EXPECT_EQ(stream->GetFrameBounds(), (JQ::FrameRect{0, 0, 1440, 1080}));
  }
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

// An HDV take of the program's recorder (the camera's packets through its
// transport stream writer) opened through the host with metadata writes
// allowed: the reel, timecode and the document id the host makes go into
// the take's sidecar, where exiftool reads them; the stream is untouched.
TEST(HostOpensAnHdvFileTest, ExiftoolReadsTheReelTimecodeAndRepairedIdInARecordedTakesSidecar) {
  for (const char* tool : {"ffmpeg", "ffprobe", "exiftool"})
    if (!kelvra::testkit::HaveTool(tool)) GTEST_SKIP() << "no " << tool;
  ImporterFrame::testing::UsePluginAlone(KELVRA_MPEGREADER_PLUGIN, "mpegreader.cvm", "hdv-take-xmp");
  const tstest::Bytes packets = tstest::MakeStream({"host-xmp-hdv", "1440x1080", "25", 2.0, "-aspect 16:9"});
  ASSERT_FALSE(packets.empty());
  writertest::RecordingCallback cb("host-xmp-hdv");
  qd::mediaio::MPEG2TSWriter writer(u"", 0);
  writer.SetCallback(&cb);
  tstest::Feed(writer, packets, 32);
  ASSERT_EQ(writer.Close(), 0);
  const std::string take = cb.Path();
  ASSERT_EQ(take.substr(take.size() - 4), ".m2t");
  // A run of the test earlier in this process recorded a take of the same
  // name and logged it in its sidecar: that sidecar goes first.
  const std::string sidecar = take.substr(0, take.size() - 4) + ".xmp";
  std::filesystem::remove(sidecar);
  const std::vector<std::uint8_t> recorded = kelvra::testkit::ReadBytes(take);
  ImporterFrame::testing::ExpectLoggingWrittenIntoTake({take, sidecar, "mpeg2video", false});
  EXPECT_TRUE(kelvra::testkit::ReadBytes(take) == recorded) << "the stream itself is left alone";
}

}  // namespace
