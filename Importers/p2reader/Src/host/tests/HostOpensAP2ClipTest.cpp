// A P2 clip opened as the program opens one: the media layer's start loads
// p2reader.cvm, and the import library's factory makes the clip's media
// information through the file importer and the plug-in: one picture
// stream of the size and rate ffprobe reads, and the sound of its first channel.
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
using kelvra::testkit::RunTool;

TEST(HostOpensAP2ClipTest, TheFactoryMakesAClipsMediaInformationThroughThePlugin) {
  namespace fs = std::filesystem;
  const std::string plugins = kelvra::testkit::TempPath("p2-plugins");
  const std::string prefs = kelvra::testkit::TempPath("p2-prefs");
  fs::create_directories(plugins);
  fs::create_directories(prefs);
  fs::copy_file(KELVRA_P2READER_PLUGIN, fs::path(plugins) / "p2reader.cvm",
                fs::copy_options::overwrite_existing);
  setenv("KELVRA_PLUGINS_DIR", plugins.c_str(), 1);
  setenv("KELVRA_PREFS_DIR", prefs.c_str(), 1);
  setenv("KELVRA_DOCS_DIR", kelvra::testkit::TempPath("p2-docs").c_str(), 1);
  const std::string cards = kelvra::testkit::TempPath("cards");
  ASSERT_TRUE(kelvra::testkit::RunCommand(std::string(KELVRA_P2_MAKE_CARDS) + " " + Quote(cards)));

  for (const char* card : {"card-dv25ntsc", "card-dv50ntsc", "card-dv100_720_5994", "card-dv100_1080_25"}) {
    SCOPED_TRACE(card);
    const std::string movie = cards + "/" + card + "/CONTENTS/VIDEO/0001DV.MXF";
    const std::string probe = RunTool(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=width,height,r_frame_rate -of csv=p=0 " +
        Quote(movie));
    int width = 0, height = 0, rate = 0, scale = 1;
    ASSERT_EQ(std::sscanf(probe.c_str(), "%d,%d,%d/%d", &width, &height, &rate, &scale), 4) << probe;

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
    EXPECT_EQ(info->GetStreamCount(yulcore::utility::Guid(YW::kMediaType_Video)), 1);
    // The host follows further streams only with multiple sequences on
    // (off by default): the clip's channel 00.
    EXPECT_EQ(info->GetStreamCount(yulcore::utility::Guid(YW::kMediaType_Audio)), 1);
    KWB::InterfaceRef<KWB::KWBUnknown> source;
    const yulmediatypes::FrameRate frameRate{rate, scale};
    EXPECT_GE(info->GetSource(yulcore::utility::Guid(YW::kMediaType_Video), 0, {}, frameRate, u"", source),
              0);
    ASSERT_TRUE(source);
    void* face = nullptr;
    ASSERT_EQ(source->QueryInterface(JQ::Deprecated::kIID_IVideoSource, &face), 0);
    auto stream = KWB::InterfaceRef<JQ::Deprecated::IVideoSource>::Adopt(
        static_cast<JQ::Deprecated::IVideoSource*>(face));
    EXPECT_EQ(stream->GetFrameRate(), frameRate);
    EXPECT_EQ(stream->GetFrameBounds(), (JQ::FrameRect{0, 0, width, height}));
  }
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

}  // namespace
