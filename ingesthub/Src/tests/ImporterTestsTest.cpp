#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Hookwell/PluginImpl.h"
#include "Importer/FileImporter.h"
#include "Importer/ImporterFactory.h"
#include "IngesthubInitialize.h"
#include "KWBFoundation/Application.h"
#include "KWBFoundation/RegistryKey.h"
#include "PeakFilesOff.h"
#include "PluginSupportShutdownAtEnd.h"
#include "QVFoundation/QVTests.h"
#include "TestCode/ImporterTests.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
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
  const ingesthub_test::PluginSupportShutdownAtEnd registrationsGo;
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

// Makes the test importer `name` (at `path` when given) one of the
// factory's modules.
void AddTestImporter(const std::string& name, const std::string& path = {}) {
  QV::FileImporter::RegisterCreator();
  auto factory = QV::ImporterFactory::Instance();
  auto plugin = QV::PluginImpl::Create(
      path.empty() ? std::string(KELVRA_INGESTHUB_PLUGIN_DIR) + "/" + name + ".cvm" : path);
  ASSERT_TRUE(plugin);
  KWB::InterfaceRef<QV::IPluginModule> module;
  ASSERT_EQ(factory->CreateModule(&module, plugin), 0);
  KWB::RegistryKey key(registry::Hive::kCurrentUser, yulcore::ToUTF16("Software\\Test\\" + name));
  std::uint8_t cacheable = 0;
  ASSERT_EQ(module->SaveToPluginCache(key, &cacheable), 0);
  factory->ModuleReady(module);
}

TEST(ImporterTests, RendersTheSoundOfAFileTenTimesAndReportsTheTiming) {
  const ingesthub_test::PeakFilesOff peaksOff;
  const ingesthub_test::PluginSupportShutdownAtEnd registrationsGo;
  ingesthub::Initialize();
  AddTestImporter("RawClipImporter");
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
  ingesthub::Shutdown();
}

}  // namespace

namespace {

// Two seconds and a bit of stereo in the sample format `codec`, made by
// ffmpeg at `wav` (a tone and noise, so every sample differs; not a whole
// number of reads), and ffmpeg's own decode of it to 32-bit floats.
std::string MakeWavAndDecodeIt(const std::string& wav, const std::string& codec) {
  if (!kelvra::testkit::RunCommand(
          "ffmpeg -v error -y -f lavfi -i 'sine=frequency=997:sample_rate=48000' -f lavfi -i "
          "'anoisesrc=r=48000:a=0.4:seed=3' -filter_complex amerge=inputs=2,atrim=end_sample=100003 -c:a " +
          codec + " " + kelvra::testkit::Quote(wav)))
    return {};
  const std::string raw = wav + ".f32";
  if (!kelvra::testkit::RunCommand("ffmpeg -v error -y -i " + kelvra::testkit::Quote(wav) + " -f f32le " +
                                   kelvra::testkit::Quote(raw)))
    return {};
  return kelvra::testkit::ReadFile(raw);
}

// The ten passes of the self test over `wav`, each compared sample for
// sample with `decoded` (interleaved stereo floats).
void ExpectEveryPassReads(const std::string& wav, const std::string& decoded) {
  const std::size_t frames = decoded.size() / 8;
  std::vector<std::size_t> compared(10, 0), wrong(10, 0);
  const QV::ImporterTests::ReadObserver observer = [&](int pass, std::int64_t frame,
                                                       const KZ::AudioBuffer& buffer) {
    ASSERT_EQ(buffer.GetNumChannels(), 2u);
    for (std::uint32_t i = 0; i < buffer.GetNumFrames() && static_cast<std::size_t>(frame) + i < frames; ++i)
      for (std::uint32_t c = 0; c < 2; ++c) {
        float want;
        std::memcpy(&want, decoded.data() + (8 * (static_cast<std::size_t>(frame) + i) + 4 * c), 4);
        ++compared[static_cast<std::size_t>(pass)];
        if (buffer.GetChannel(c)[i] != want) ++wrong[static_cast<std::size_t>(pass)];
      }
  };
  KWB::TestContext context;
  EXPECT_EQ(QV::ImporterTests::RenderAudio(yulcore::ToUTF16(wav), context, observer),
            9u * ((frames + 63) / 64));
  for (std::size_t pass = 0; pass < 10; ++pass) {
    EXPECT_EQ(compared[pass], 2 * frames) << pass;
    EXPECT_EQ(wrong[pass], 0u) << pass;
  }
  EXPECT_EQ(context.Trace().rfind("The average search time was ", 0), 0u) << context.Trace();
}

// The same through the replay importer, which reads the WAV with
// libavformat and libavcodec.
TEST(ImporterTests, ThroughTheReplayImporterEveryPassReadsWhatFfmpegDecodes) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const ingesthub_test::PeakFilesOff peaksOff;
  const ingesthub_test::PluginSupportShutdownAtEnd registrationsGo;
  ingesthub::Initialize();
  AddTestImporter("ReplayImporter", KELVRA_REPLAY_IMPORTER);
  for (const char* codec : {"pcm_s16le", "pcm_s24le", "pcm_f32le"}) {
    SCOPED_TRACE(codec);
    const std::string wav = kelvra::testkit::TempPath(std::string("replay-") + codec + ".wav");
    const std::string decoded = MakeWavAndDecodeIt(wav, codec);
    ASSERT_EQ(decoded.size(), 8u * 100003);
    ExpectEveryPassReads(wav, decoded);
  }
  ingesthub::Shutdown();
  QV::RegisterImporterObjectCreator(QV::ImporterObjectKind::File, nullptr);
}

// The self test on WAVs that ffmpeg made: each of the ten passes reads
// exactly what ffmpeg decodes of them as 32-bit floats; the suite finds
// its file where it looks for it (three folders above the application).
TEST(ImporterTests, EveryPassReadsWhatFfmpegDecodesOfTheTestFile) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const ingesthub_test::PeakFilesOff peaksOff;
  const ingesthub_test::PluginSupportShutdownAtEnd registrationsGo;
  QV::QVTests::ClearForTesting();
  ingesthub::Initialize();
  AddTestImporter("WavClipImporter");
  const std::string root = kelvra::testkit::TempPath("install");
  ASSERT_TRUE(kelvra::testkit::RunCommand("mkdir -p " + kelvra::testkit::Quote(root + "/TestFiles") + " " +
                                          kelvra::testkit::Quote(root + "/a/b/bin")));
  const std::u16string application = yulcore::ToUTF16(root + "/a/b/bin/kelvra");
  // Each sample format a WAV holds.
  for (const char* codec : {"pcm_s16le", "pcm_s24le", "pcm_s32le", "pcm_f32le"}) {
    SCOPED_TRACE(codec);
    const std::string wav = root + "/TestFiles/" + codec + ".wav";
    const std::string decoded = MakeWavAndDecodeIt(wav, codec);
    ASSERT_EQ(decoded.size(), 8u * 100003);
    ExpectEveryPassReads(wav, decoded);
    if (std::string(codec) == "pcm_s16le") {
      ASSERT_TRUE(kelvra::testkit::RunCommand("cp " + kelvra::testkit::Quote(wav) + " " +
                                              kelvra::testkit::Quote(root + "/TestFiles/Test.wav")));
    }
  }

  // The suite the library's start added finds the same file from the
  // application's path and reports its timing.
  KWB::Application::Instance().SetPath(application);
  KWB::TestContext suite;
  EXPECT_TRUE(QV::QVTests::RunSuite("importer", suite).empty());
  EXPECT_EQ(suite.Trace().rfind("The average search time was ", 0), 0u) << suite.Trace();
  KWB::Application::Instance().SetPath(u"");
  ingesthub::Shutdown();
  QV::RegisterImporterObjectCreator(QV::ImporterObjectKind::File, nullptr);
}

}  // namespace
