#include <gtest/gtest.h>

#include <string>

#include "Hookwell/PluginImpl.h"
#include "Importer/FileImporter.h"
#include "Importer/ImporterFactory.h"
#include "IngesthubInitialize.h"
#include "KWBFoundation/Application.h"
#include "KWBFoundation/RegistryKey.h"
#include "QVFoundation/QVTests.h"
#include "TestCode/ImporterTests.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"

namespace {

TEST(ImporterTests, TheTestFileLiesThreeFoldersAboveTheApplication) {
  struct Case {
    const char16_t* application;
    const char16_t* file;
  };
  const Case cases[] = {
      {u"/a/b/c/d/app", u"/a/TestFiles/Test.wav"},
      {u"/opt/kelvra/bin/x/y/kelvra", u"/opt/kelvra/TestFiles/Test.wav"},
      {u"/b/c/d/app", u"/TestFiles/Test.wav"},
      {u"c/d/app", u"c/d/app"},  // fewer than four separators
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(QV::ImporterTests::TestFilePath(c.application), c.file);
}

TEST(ImporterTests, EachFirstStartAddsTheSuiteAndAMissingFileIsNoFailure) {
  QV::QVTests::ClearForTesting();
  ingesthub::Initialize();
  EXPECT_TRUE(QV::QVTests::HasSuite("importer"));
  ingesthub::Shutdown();
  QV::QVTests::ClearForTesting();
  ingesthub::Initialize();
  ASSERT_TRUE(QV::QVTests::HasSuite("importer"));

  KWB::Application::Instance().SetPath(u"/no/such/install/bin/app");
  KWB::TestContext context;
  EXPECT_TRUE(QV::QVTests::RunSuite("importer", context).empty());
  EXPECT_EQ(context.Trace(), "");
  KWB::Application::Instance().SetPath(u"");
  ingesthub::Shutdown();
}

}  // namespace

namespace {

template <class T>
void Put(std::string& bytes, T value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A raw clip the test importer reads: two 8x8 frames at 25 a second and
// 0.1 s of stereo sound at 48 kHz.
std::string WriteRawClip() {
  constexpr std::int32_t kWidth = 8, kHeight = 8, kFrames = 2;
  constexpr std::int64_t kSamples = 4800;
  std::string bytes = "KVRAW001";
  for (std::int32_t word : {kWidth, kHeight, kFrames, 25, 1, 2}) Put(bytes, word);
  Put(bytes, 48000.0f);
  Put(bytes, kSamples);
  const std::int64_t videoBytes = kWidth * kHeight * 4 * kFrames;
  Put(bytes, static_cast<std::int64_t>(64));
  Put(bytes, static_cast<std::int64_t>(64 + videoBytes));
  Put(bytes, static_cast<std::uint32_t>(0));
  bytes.append(static_cast<std::size_t>(videoBytes), '\x40');
  for (std::int64_t i = 0; i < kSamples * 2; ++i) Put(bytes, static_cast<float>(i % 100) / 100.0f);
  const std::string path = kelvra::testkit::TempPath("render.kvr");
  return kelvra::testkit::WriteFile(path, bytes) ? path : std::string();
}

TEST(ImporterTests, RendersTheSoundOfAFileTenTimesAndReportsTheTiming) {
  QV::FileImporter::RegisterCreator();
  auto factory = QV::ImporterFactory::Instance();
  auto plugin = QV::PluginImpl::Create(std::string(KELVRA_INGESTHUB_PLUGIN_DIR) + "/RawClipImporter.cvm");
  ASSERT_TRUE(plugin);
  KWB::InterfaceRef<QV::IPluginModule> module;
  ASSERT_EQ(factory->CreateModule(&module, plugin), 0);
  KWB::RegistryKey key(registry::Hive::kCurrentUser, u"Software\\Test\\ImporterTests");
  std::uint8_t cacheable = 0;
  ASSERT_EQ(module->SaveToPluginCache(key, &cacheable), 0);
  factory->ModuleReady(module);
  const std::string path = WriteRawClip();
  ASSERT_FALSE(path.empty());

  KWB::TestContext context;
  // The clip lasts its two frames, 0.08 s: 3,840 frames of sound in blocks of
  // 64 are 60 reads a pass; the nine passes after the first are timed.
  EXPECT_EQ(QV::ImporterTests::RenderAudio(yulcore::ToUTF16(path), context), 9u * 60u);
  const std::string trace = context.Trace();
  EXPECT_EQ(trace.rfind("The average search time was ", 0), 0u) << trace;
  for (const char* line :
       {"Average time without outliers: ", "High average time: ", "Low average time: ", "Maximum time: ",
        "Minimum time: ", "Count without outliers: 486\n", "High count: 27\n", "Low count: 27\n"}) {
    EXPECT_NE(trace.find(line), std::string::npos) << line << " in " << trace;
  }
  QV::RegisterImporterObjectCreator(QV::ImporterObjectKind::File, nullptr);
}

}  // namespace
