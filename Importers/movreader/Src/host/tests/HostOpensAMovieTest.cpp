// A movie opened as the program opens a clip: the media layer's start loads
// movreader.cvm, and the import library's factory makes the clip's media
// information through the file importer and the plug-in. The host and the
// plug-in must agree on every record on the way: the streams, the picture's
// size and rate, and the sound all come from the plug-in's answers.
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

TEST(HostOpensAMovieTest, TheFactoryMakesAMoviesMediaInformationThroughThePlugin) {
  namespace fs = std::filesystem;
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string plugins = kelvra::testkit::TempPath("open-plugins");
  const std::string prefs = kelvra::testkit::TempPath("open-prefs");
  fs::create_directories(plugins);
  fs::create_directories(prefs);
  fs::copy_file(KELVRA_MOVREADER_PLUGIN, fs::path(plugins) / "movreader.cvm",
                fs::copy_options::overwrite_existing);
  setenv("KELVRA_PLUGINS_DIR", plugins.c_str(), 1);
  setenv("KELVRA_PREFS_DIR", prefs.c_str(), 1);
  setenv("KELVRA_DOCS_DIR", kelvra::testkit::TempPath("open-docs").c_str(), 1);
  // Ten frames of PAL DV with 0.4 s of stereo PCM, as a camera's movie.
  const std::string dv = kelvra::testkit::TempPath("open.dv");
  const std::string movie = kelvra::testkit::TempPath("take.mov");
  ASSERT_TRUE(kelvra::testkit::RunCommand(
      "ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 10 -pix_fmt yuv420p -f dv " +
      Quote(dv)));
  ASSERT_TRUE(kelvra::testkit::RunCommand(
      "ffmpeg -v error -y -i " + Quote(dv) +
      " -f lavfi -i sine=frequency=1000:sample_rate=48000 -t 0.4 -map 0:v -map 1:a -c:v copy -c:a pcm_s16le "
      "-ac 2 -f mov " +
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
                              yulmediatypes::kFrameRate_VideoPAL, u"", source),
              0);
    void* face = nullptr;
    ASSERT_TRUE(source);
    ASSERT_EQ(source->QueryInterface(JQ::Deprecated::kIID_IVideoSource, &face), 0);
    auto stream = KWB::InterfaceRef<JQ::Deprecated::IVideoSource>::Adopt(
        static_cast<JQ::Deprecated::IVideoSource*>(face));
    EXPECT_EQ(stream->GetFrameRate(), yulmediatypes::kFrameRate_VideoPAL);
    EXPECT_EQ(stream->GetFrameBounds(), (JQ::FrameRect{0, 0, 720, 576}));
  }
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

}  // namespace
