#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KWBFoundation/Directory.h"
#include "KWBMessaging/Station.h"
#include "Source/AudioPeakFile.h"
#include "Source/AudioSourceMessages.h"
#include "Source/RenderedAudioSourceFile.h"
#include "Source/RenderedAudioSourceMessages.h"
#include "Stackroot/Backend.h"
#include "Stackroot/testing/ToneTracks.h"
#include "base/Clock.h"
#include "base/ManualExecutor.h"
#include "base/UiQueue.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace {

using JQ::testing::ToneTracks;
using QV::RenderedAudioSourceFile;
using yulmediatypes::FrameRate;

constexpr std::uint32_t kBlock = 65536;
const FrameRate k48k{48000, 1};

std::string U8(const std::u16string& s) { return yulcore::ToUTF8(s); }

// The render messages that reached the UI thread, in order (progress once).
struct RenderMessages : KWB::Listener {
  RenderMessages() {
    base::UiQueue::Get().Drain();
    KWB::StationUtils::AddListener(QV::RenderedAudioSourceStation(), this);
  }
  ~RenderMessages() override { KWB::StationUtils::RemoveListener(QV::RenderedAudioSourceStation(), this); }
  void HandleMessage(const KWB::ImmutableString&, const KWB::Message& m) override {
    const KWB::MessageID id = m.GetMessageID();
    const char* name = id == QV::RenderedAudioSourceProcessingStarted::ID()    ? "started"
                       : id == QV::RenderedAudioSourceProcessingProgress::ID() ? "progress"
                       : id == QV::RenderedAudioSourceProcessingFinished::ID() ? "finished"
                       : id == QV::AudioSourceError::ID()                      ? "error"
                                                                               : nullptr;
    if (name != nullptr && (names.empty() || names.back() != name)) names.emplace_back(name);
  }
  std::vector<std::string> Take() {
    base::UiQueue::Get().Drain();
    return std::move(names);
  }
  std::vector<std::string> names;
};

class RenderedAudioSourceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = kelvra::testkit::TempPath("render cache");
    std::filesystem::remove_all(folder_);
    ::mkdir(folder_.c_str(), 0755);
    ASSERT_EQ(JQ::Initialize(), 0);
    // Renders go to the first cache folder, not the media cache folder.
    JQ::GetBackend()->GetPreferences()->SetFolder(JQ::kPrefsFolder_Cache, yulcore::ToUTF16(folder_), false);
  }
  void TearDown() override { JQ::Shutdown(); }

  std::vector<std::string> Files() {
    std::vector<std::string> files;
    for (const std::u16string& file : KWB::Directory(yulcore::ToUTF16(folder_)).GetContainedFilePaths(false))
      files.push_back(U8(file));
    return files;
  }

  static KWB::InterfaceRef<RenderedAudioSourceFile> Impl(const KWB::InterfaceRef<KZ::IAudioSource>& source) {
    void* object = nullptr;
    if (!source || source->QueryInterface(QV::kClassID_RenderedAudioSourceFile, &object) != 0) return {};
    return KWB::InterfaceRef<RenderedAudioSourceFile>::Adopt(
        static_cast<RenderedAudioSourceFile*>(static_cast<YW::ISource*>(object)));
  }

  std::string folder_;
  base::ScopedManualExecutor executor_;
  base::ManualClock clock_;
  base::ScopedClock scoped_{clock_};
};

// Two tone tracks render to numpy's sum of their sines on both channels,
// block by block, with zeros past the end; a length of exactly n blocks
// writes n + 1; a render from a later start time is the sound from there.
// The ".pek" is complete, and a source given the pair's path takes it
// without rendering anything when the content is the same.
TEST_F(RenderedAudioSourceFileTest, ToneTracksRenderToTheSumOfTheirSines) {
  if (!kelvra::testkit::HaveTool("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  struct Case {
    std::int64_t frames;
    std::int64_t startFrame;
  };
  for (const Case& c : {Case{150000, 0}, Case{2 * kBlock, 0}, Case{70000, 48000}}) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames from " + std::to_string(c.startFrame));
    KWB::InterfaceRef<ToneTracks> tracks(
        new ToneTracks({{440.0, 0.25}, {1000.0, 0.5}}, c.startFrame + c.frames, k48k));
    const yulmediatypes::TickTime duration = c.frames * k48k.GetTicksPerFrame();
    RenderMessages messages;
    KWB::InterfaceRef<KZ::IAudioSource> source = RenderedAudioSourceFile::CreateFromGenerator(
        KWB::InterfaceRef<JQ::IAudioRenderable>(tracks.Get()), duration,
        c.startFrame * k48k.GetTicksPerFrame(), k48k, u"Export to Tape");
    auto impl = Impl(source);
    ASSERT_TRUE(impl);
    const std::uint32_t blocks = static_cast<std::uint32_t>(c.frames / kBlock + 1);
    ASSERT_EQ(impl->GetBlockCount(), blocks);
    EXPECT_TRUE(Files().empty()) << "nothing is made before the render runs";
    ASSERT_EQ(impl->RunToCompletion({}, KWB::ImmutableString()), 0);
    EXPECT_TRUE(impl->IsFinished(false));
    EXPECT_EQ(impl->GetBlocksWritten(), static_cast<std::int32_t>(blocks));
    EXPECT_EQ(messages.Take(), (std::vector<std::string>{"started", "progress", "finished"}));
    EXPECT_EQ(kelvra::testkit::RunTool(
                  "/usr/bin/python3 " + kelvra::testkit::Quote(KELVRA_SOURCE_TESTS_DIR "/judge_render.py") +
                  " " + kelvra::testkit::Quote(U8(impl->GetFilePath())) + " 2 " + std::to_string(c.frames) +
                  " 48000 " + std::to_string(c.startFrame) + " 440:0.25 1000:0.5"),
              "ok\n");
    EXPECT_TRUE(impl->GetPeakFile()->IsValid(true)) << "the peak file is complete";
    // Read back through the source: the ".cfa" plays.
    KZ::AudioBuffer piece(16, true);
    piece.Init(2, 100);
    source->GetAudio({}, piece, 1000 * k48k.GetTicksPerFrame(), false);
    EXPECT_NEAR(piece.GetChannel(1)[0], tracks->Sample(c.startFrame + 1000), 1e-6);

    // The pair found again at its path, the content taken from its ".pek":
    // whole, nothing rendered again. A render from time zero of the same
    // renderable is other content and never takes a later start's pair.
    const int made = tracks->blocksMade.load();
    const KWB::InterfaceRef<JQ::IAudioRenderable> renderable(tracks.Get());
    auto again =
        Impl(c.startFrame == 0 ? RenderedAudioSourceFile::CreateWithExistingCachePath(
                                     impl->GetFilePath(), u"Export to Tape", renderable, duration, k48k)
                               : RenderedAudioSourceFile::CreateWithCachePath(
                                     impl->GetFilePath(), u"Export to Tape", renderable, duration, k48k));
    ASSERT_TRUE(again);
    if (c.startFrame == 0) {
      EXPECT_TRUE(again->IsFinished(false));
      EXPECT_EQ(again->GetFilePath(), impl->GetFilePath());
      EXPECT_EQ(again->RunToCompletion({}, KWB::ImmutableString()), 0);
      EXPECT_EQ(tracks->blocksMade.load(), made) << "found whole: nothing rendered again";
      EXPECT_EQ(messages.Take(), (std::vector<std::string>{"finished"}));
    } else {
      EXPECT_FALSE(again->IsFinished(false));
      EXPECT_NE(again->GetFilePath(), impl->GetFilePath());
    }
    // The next case renders other content; its files are its own.
    again = {};
    impl = {};
    source = {};
    std::filesystem::remove_all(folder_);
    ::mkdir(folder_.c_str(), 0755);
  }
}

// The content Guid names what is rendered: the renderable's identity, the
// start time and the length; the same three give the same Guid.
TEST_F(RenderedAudioSourceFileTest, TheContentGuidFollowsIdentityStartAndLength) {
  auto tones = [](double hz, std::int64_t frames) {
    return KWB::InterfaceRef<JQ::IAudioRenderable>(new ToneTracks({{hz, 0.5}}, frames, k48k));
  };
  const yulmediatypes::TickTime second = yulmediatypes::kTicksPerSecond;
  const yulcore::utility::Guid base = RenderedAudioSourceFile::ContentGuid(tones(440, 48000), 0, second);
  struct Case {
    const char* name;
    yulcore::utility::Guid guid;
    bool same;
  };
  const Case cases[] = {
      {"an equal renderable", RenderedAudioSourceFile::ContentGuid(tones(440, 48000), 0, second), true},
      {"another tone", RenderedAudioSourceFile::ContentGuid(tones(441, 48000), 0, second), false},
      {"a longer sequence", RenderedAudioSourceFile::ContentGuid(tones(440, 48001), 0, second), false},
      {"a later start", RenderedAudioSourceFile::ContentGuid(tones(440, 48000), 1, second), false},
      {"another length", RenderedAudioSourceFile::ContentGuid(tones(440, 48000), 0, second + 1), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.guid == base, c.same) << c.name;
  EXPECT_NE(base, yulcore::utility::Guid()) << "never the empty Guid";
}

// A render that fails leaves nothing behind: a renderable that makes no
// generator reports 0xA00700C9, a mix that fails half-way deletes the
// partial pair, a name another file took meanwhile is left to it, and a run
// stopped on its first step posts no start and makes nothing. Each failed
// source is finished (with its failure) and says so.
TEST_F(RenderedAudioSourceFileTest, AFailedOrStoppedRenderLeavesNoFiles) {
  const yulmediatypes::TickTime duration = 100000 * k48k.GetTicksPerFrame();
  {
    KWB::InterfaceRef<ToneTracks> tracks(new ToneTracks({{440.0, 0.5}}, 100000, k48k));
    tracks->failCreate = true;
    RenderMessages messages;
    auto impl = Impl(RenderedAudioSourceFile::CreateFromGenerator(
        KWB::InterfaceRef<JQ::IAudioRenderable>(tracks.Get()), duration, 0, k48k, u"Export to Tape"));
    ASSERT_TRUE(impl);
    EXPECT_EQ(impl->RunToCompletion({}, KWB::ImmutableString()),
              RenderedAudioSourceFile::kResult_CannotWrite);
    EXPECT_TRUE(impl->IsFinished(false));
    EXPECT_EQ(messages.Take(), (std::vector<std::string>{"started", "error", "finished"}));
    EXPECT_TRUE(Files().empty()) << Files().front();
  }
  {
    // A mix that fails half-way: the partial pair is deleted, not finished.
    KWB::InterfaceRef<ToneTracks> tracks(new ToneTracks({{440.0, 0.5}}, 100000, k48k));
    tracks->throwAtBlock = 2;
    RenderMessages messages;
    auto impl = Impl(RenderedAudioSourceFile::CreateFromGenerator(
        KWB::InterfaceRef<JQ::IAudioRenderable>(tracks.Get()), duration, 0, k48k, u"Export to Tape"));
    ASSERT_TRUE(impl);
    EXPECT_EQ(impl->ProcessStep(false, KWB::ImmutableString()), 1);
    EXPECT_EQ(Files().size(), 2u) << "the .cfa and .pek of the run";
    EXPECT_EQ(impl->ProcessStep(false, KWB::ImmutableString()), -1);
    EXPECT_TRUE(impl->IsFinished(false));
    EXPECT_LT(impl->GetLastResult(), 0);
    EXPECT_EQ(messages.Take(), (std::vector<std::string>{"started", "progress", "error", "finished"}));
    EXPECT_TRUE(Files().empty()) << Files().front();
  }
  {
    KWB::InterfaceRef<ToneTracks> tracks(new ToneTracks({{440.0, 0.5}}, 100000, k48k));
    auto impl = Impl(RenderedAudioSourceFile::CreateFromGenerator(
        KWB::InterfaceRef<JQ::IAudioRenderable>(tracks.Get()), duration, 0, k48k, u"Export to Tape"));
    ASSERT_TRUE(impl);
    // Another program takes the chosen name before the first step.
    const std::string taken = U8(impl->GetFilePath());
    kelvra::testkit::WriteFile(taken, "abc");
    EXPECT_EQ(impl->RunToCompletion({}, KWB::ImmutableString()),
              RenderedAudioSourceFile::kResult_CannotWrite);
    EXPECT_EQ(Files(), std::vector<std::string>{taken});
    EXPECT_EQ(kelvra::testkit::ReadBytes(taken).size(), 3u) << "another's file is left as it was";
    std::filesystem::remove(taken);
  }
  {
    KWB::InterfaceRef<ToneTracks> tracks(new ToneTracks({{440.0, 0.5}}, 100000, k48k));
    RenderMessages messages;
    auto impl = Impl(RenderedAudioSourceFile::CreateFromGenerator(
        KWB::InterfaceRef<JQ::IAudioRenderable>(tracks.Get()), duration, 0, k48k, u"Export to Tape"));
    ASSERT_TRUE(impl);
    EXPECT_EQ(impl->ProcessStep(true, KWB::ImmutableString()), -2);
    EXPECT_FALSE(impl->IsFinished(false));
    EXPECT_TRUE(messages.Take().empty());
    // A run let go of half-way takes its files along.
    EXPECT_EQ(impl->ProcessStep(false, KWB::ImmutableString()), 1);
    EXPECT_EQ(Files().size(), 2u) << "the .cfa and .pek of the run";
    impl = {};
    EXPECT_TRUE(Files().empty());
  }
}

}  // namespace
