#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "FakeImporterObject.h"
#include "Hookwell/Hookwell.h"
#include "Importer/ImporterFactory.h"
#include "Importer/ImporterModule.h"
#include "IngesthubInitialize.h"
#include "Soundmill/AudioWaveformQueue.h"
#include "Sprigwell/SprigwellSupport.h"
#include "testing/TempFiles.h"

namespace {

using ingesthub_testing::FakeImporterObject;
using ingesthub_testing::FakeImporterScript;

// From the plug-ins folder to an importer object: the library and plug-in
// support started as the media layer starts them, two QuickTime importers
// found, and a clip of theirs opened through the higher priority one by
// the file importer's creator, then found again in the pool.
TEST(ImporterRoad, AClipIsOpenedThroughTheHighestPriorityPluginAndPooled) {
  namespace fs = std::filesystem;
  const std::string plugins = kelvra::testkit::TempPath("road-plugins");
  const std::string prefs = kelvra::testkit::TempPath("road-prefs");
  fs::remove_all(plugins);
  fs::create_directories(plugins);
  fs::create_directories(prefs);
  for (const char* name : {"MovImporter100.cvm", "MovImporter200.cvm"})
    fs::copy_file(fs::path(KELVRA_INGESTHUB_PLUGIN_DIR) / name, fs::path(plugins) / name);
  setenv("KELVRA_PLUGINS_DIR", plugins.c_str(), 1);
  setenv("KELVRA_PREFS_DIR", prefs.c_str(), 1);

  auto script = std::make_shared<FakeImporterScript>();
  std::vector<std::pair<std::int32_t, std::int32_t>> made;  // (file type, module priority)
  QV::RegisterImporterObjectCreator(QV::ImporterObjectKind::File, [&](const QV::ImporterCreationArgs& args) {
    made.emplace_back(args.fileType, args.module->GetPriority());
    return FakeImporterObject::Make(script);
  });

  QV::SprigwellSupport::Initialize();
  ingesthub::Initialize();
  QV::Hookwell::Initialize();
  ::testing::internal::CaptureStdout();
  QV::Hookwell::LoadAllPlugins();
  ::testing::internal::GetCapturedStdout();
  {
    auto factory = QV::ImporterFactory::Instance();
    yulmediatypes::FrameRate video = yulmediatypes::kFrameRate_Zero, audio = yulmediatypes::kFrameRate_Zero;
    YW::Rect rect;
    yulmediatypes::PixelAspectRatio aspect{};
    const QV::ImporterInterpretation interpretation{video, audio, rect, aspect};
    KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> first, second;
    for (auto* info : {&first, &second}) {
      YW::BinaryData data;
      QV::ImporterOptions options;
      std::uint8_t outByte = 0;
      EXPECT_EQ(factory->CreateMediaInfo(u"/card/A001.MOV", interpretation, false, &outByte, info, data,
                                         options, true),
                0);
    }
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(first->GetMediaPath(), u"/card/A001.MOV");
    EXPECT_EQ(made, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0x4D6F6F56, 200}}));
  }
  QV::Hookwell::Shutdown();
  ingesthub::Shutdown();
  QV::SprigwellSupport::Shutdown();
  QV::RegisterImporterObjectCreator(QV::ImporterObjectKind::File, {});
  // The last stop ended the waveform queue; the cases after this one in the
  // same process draw waveforms.
  KZ::AudioWaveformQueue::Start();
}

}  // namespace
