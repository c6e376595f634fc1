// An HDV file opened as the program opens a clip: the media layer's start
// loads mpegreader.cvm, and the import library's factory makes the clip's
// media information through the file importer and the plug-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Importer/ImporterFactory.h"
#include "IngesthubInitialize.h"
#include "Stackroot/MediaInfo.h"
#include "Stackroot/VideoSource.h"
#include "Tapewell/BinaryData.h"
#include "Tapewell/Source.h"
#include "base/UiQueue.h"
#include "mezzanine/medialayer/CBInitializer.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using kelvra::testkit::Quote;

TEST(HostOpensAnHdvFileTest, TheFactoryMakesAnHdvFilesMediaInformationThroughThePlugin) {
  namespace fs = std::filesystem;
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string plugins = kelvra::testkit::TempPath("open-plugins");
  const std::string prefs = kelvra::testkit::TempPath("open-prefs");
  fs::create_directories(plugins);
  fs::create_directories(prefs);
  fs::copy_file(KELVRA_MPEGREADER_PLUGIN, fs::path(plugins) / "mpegreader.cvm",
                fs::copy_options::overwrite_existing);
  setenv("KELVRA_PLUGINS_DIR", plugins.c_str(), 1);
  setenv("KELVRA_PREFS_DIR", prefs.c_str(), 1);
  setenv("KELVRA_DOCS_DIR", kelvra::testkit::TempPath("open-docs").c_str(), 1);
  // Two seconds of HDV: 1440 x 1080 interlaced MPEG-2 at 29.97 with MPEG audio.
  const std::string movie = kelvra::testkit::TempPath("take.m2t");
  ASSERT_TRUE(kelvra::testkit::RunCommand(
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=1440x1080:rate=30000/1001 -f lavfi -i "
      "sine=frequency=440:sample_rate=48000 -t 2 -c:v mpeg2video -b:v 8M -flags +ilme+ildct -top 1 "
      "-aspect 16:9 -c:a mp2 -ac 2 -f mpegts " +
      Quote(movie)));

  {
    kelvra::mezzanine::CBInitializer start;
    base::UiQueue::Get().Drain();
    auto factory = QV::ImporterFactory::Instance();
    yulmediatypes::FrameRate video = yulmediatypes::kFrameRate_Zero, audio = yulmediatypes::kFrameRate_Zero;
    YW::Rect rect{};
    yulmediatypes::PixelAspectRatio aspect{};
    KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info;
    YW::BinaryData data;
    QV::ImporterOptions options;
    std::uint8_t outByte = 0;
    const std::u16string path(movie.begin(), movie.end());
    ASSERT_EQ(factory->CreateMediaInfo(path, QV::ImporterInterpretation{video, audio, rect, aspect}, false,
                                       &outByte, &info, data, options, false),
              0);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetMediaPath(), path);
    EXPECT_EQ(info->GetStreamCount(yulcore::utility::Guid(YW::kMediaType_Video)), 1);
    EXPECT_GE(info->GetStreamCount(yulcore::utility::Guid(YW::kMediaType_Audio)), 1);
    KWB::InterfaceRef<KWB::KWBUnknown> source;
    EXPECT_GE(info->GetSource(yulcore::utility::Guid(YW::kMediaType_Video), 0, {},
                              yulmediatypes::kFrameRate_VideoNTSC, u"", source),
              0);
    void* face = nullptr;
    ASSERT_TRUE(source);
    ASSERT_EQ(source->QueryInterface(JQ::Deprecated::kIID_IVideoSource, &face), 0);
    auto stream = KWB::InterfaceRef<JQ::Deprecated::IVideoSource>::Adopt(
        static_cast<JQ::Deprecated::IVideoSource*>(face));
    EXPECT_EQ(stream->GetFrameRate(), yulmediatypes::kFrameRate_VideoNTSC);
    EXPECT_EQ(stream->GetFrameBounds(), (JQ::FrameRect{0, 0, 1440, 1080}));
  }
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

}  // namespace
