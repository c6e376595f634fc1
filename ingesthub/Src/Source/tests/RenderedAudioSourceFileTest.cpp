#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Chimeworks/CompilerMixer.h"
#include "KWBFoundation/ClassFactory.h"
#include "KWBFoundation/Directory.h"
#include "KWBMessaging/Station.h"
#include "Soundmill/AudioWaveformQueue.h"
#include "Source/AudioPeakFile.h"
#include "Source/AudioSourceFactory.h"
#include "Source/AudioSourceMessages.h"
#include "Source/AudioSourcesStartup.h"
#include "Source/RenderedAudioSourceFile.h"
#include "Source/RenderedAudioSourceGenerator.h"
#include "Source/RenderedAudioSourceMessages.h"
#include "Stackroot/Backend.h"
#include "Stackroot/ProjectModel.h"
#include "Stackroot/Sequence.h"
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
  void TearDown() override {
    // The messages the test's sources posted reach their stations now, not
    // a later test's listeners.
    base::UiQueue::Get().Drain();
    JQ::Shutdown();
  }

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
// partial pair, a name another file took meanwhile is left to it, a run
// stopped on its first step posts no start and makes nothing, and one
// stopped half-way starts afresh when run again. Each failed source is
// finished (with its failure) and says so.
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
  {
    // Stopped half-way and run again: the render starts afresh and ends whole.
    KWB::InterfaceRef<ToneTracks> tracks(new ToneTracks({{440.0, 0.5}}, 100000, k48k));
    auto impl = Impl(RenderedAudioSourceFile::CreateFromGenerator(
        KWB::InterfaceRef<JQ::IAudioRenderable>(tracks.Get()), duration, 0, k48k, u"Export to Tape"));
    ASSERT_TRUE(impl);
    EXPECT_EQ(impl->ProcessStep(false, KWB::ImmutableString()), 1);
    EXPECT_EQ(impl->ProcessStep(true, KWB::ImmutableString()), -2);
    EXPECT_EQ(impl->GetBlocksWritten(), 0);
    EXPECT_EQ(impl->RunToCompletion({}, KWB::ImmutableString()), 0);
    EXPECT_EQ(kelvra::testkit::ReadBytes(U8(impl->GetFilePath())).size(), std::size_t{2} * 2 * kBlock * 4);
    EXPECT_TRUE(impl->GetPeakFile()->IsValid(true));
    KZ::AudioBuffer piece(16, true);
    piece.Init(2, 10);
    impl->GetAudio({}, piece, 70000 * k48k.GetTicksPerFrame(), false);
    EXPECT_NEAR(piece.GetChannel(0)[3], tracks->Sample(70003), 1e-6);
  }
}

// A sequence whose audio is tone tracks.
class ToneSequence final : public JQ::ISequence {
 public:
  JQ_TESTING_COUNTED
  explicit ToneSequence(KWB::InterfaceRef<ToneTracks> tracks) : tracks(std::move(tracks)) {}
  void* Face(const com::GUID& iid) {
    return iid == KWB::kIID_KWBUnknown ? static_cast<JQ::ISequence*>(this) : nullptr;
  }
  KWB::InterfaceRef<JQ::ITrackGroup> GetTrackGroup(const yulcore::utility::Guid&) override { return {}; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetRenderableForMediaType(const yulcore::utility::Guid& type) override {
    if (type.Value() != YW::kMediaType_Audio) return {};
    return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::IAudioRenderable*>(tracks.Get()));
  }
  yulmediatypes::TickTime GetSequenceDuration() override { return tracks->frames * k48k.GetTicksPerFrame(); }
  KWB::InterfaceRef<ToneTracks> tracks;

 private:
  ~ToneSequence() = default;
};

struct AbortNow final : YW::IAbort {
  JQ_TESTING_COUNTED
  void* Face(const com::GUID& iid) {
    return iid == YW::kIID_IAbort ? static_cast<YW::IAbort*>(this) : nullptr;
  }
  bool IsAborted() override { return true; }
};

// A sequence's generator: the sequence's renderable answers for it, its
// preparation renders the whole sequence to a file ("Export to Tape"), its
// generators play that file (mixed through the compiler mixer, the tone
// sum again), an abort before the render renders nothing, and letting the
// generator go deletes both files.
TEST_F(RenderedAudioSourceFileTest, ASequencesGeneratorPlaysItsRenderAndTakesItsFilesAlong) {
  KWB::InterfaceRef<ToneTracks> tracks(new ToneTracks({{440.0, 0.25}, {1000.0, 0.5}}, 100000, k48k));
  KWB::InterfaceRef<JQ::ISequence> sequence(new ToneSequence(tracks));
  {
    KWB::InterfaceRef<JQ::IAudioRenderable> aborted = QV::CreateAudioSequenceSourceGenerator(sequence);
    ASSERT_TRUE(aborted);
    EXPECT_EQ(aborted->PrepareForRendering(0, 0, KWB::InterfaceRef<YW::IAbort>(new AbortNow)), 0);
    EXPECT_TRUE(Files().empty()) << "aborted before the render";
  }
  KWB::InterfaceRef<JQ::IAudioRenderable> generator = QV::CreateAudioSequenceSourceGenerator(sequence);
  ASSERT_TRUE(generator);
  EXPECT_EQ(generator->GetChannelType(), YW::kAudioChannelType_Stereo);
  EXPECT_EQ(generator->GetSampleRate(), k48k);
  EXPECT_EQ(generator->GetChangeCount(), 1) << "the sequence's count and one";
  void* face = nullptr;
  ASSERT_EQ(generator->QueryInterface(YW::kIID_IAbort, &face), 0);
  auto abort = KWB::InterfaceRef<YW::IAbort>::Adopt(static_cast<YW::IAbort*>(face));
  EXPECT_FALSE(abort->IsAborted());
  abort = {};

  RenderMessages messages;
  ASSERT_EQ(generator->PrepareForRendering(0, 0, {}), 0);
  EXPECT_EQ(messages.Take(), (std::vector<std::string>{"started", "progress", "finished"}));
  ASSERT_EQ(Files().size(), 2u);
  EXPECT_NE(Files()[0].find("Export to Tape 48000."), std::string::npos) << Files()[0];

  const int made = tracks->blocksMade.load();
  {
    QV::CompilerMixer mixer(generator, k48k, YW::kAudioChannelType_Stereo, 0);
    ASSERT_EQ(mixer.Start(kBlock, {}, KWB::ImmutableString()), 0);
    KZ::AudioBuffer block(16, true);
    block.Init(2, kBlock);
    for (int b = 0; b < 2; ++b) {
      ASSERT_EQ(mixer.GetNextBuffer(block), 0);
      for (std::uint32_t i = 0; i < kBlock; i += 997) {
        const std::int64_t n = std::int64_t{b} * kBlock + i;
        ASSERT_NEAR(block.GetChannel(1)[i], n < 100000 ? tracks->Sample(n) : 0.0, 1e-6) << "frame " << n;
      }
    }
  }
  EXPECT_EQ(tracks->blocksMade.load(), made) << "played from the file, not mixed again";
  generator = {};
  EXPECT_TRUE(Files().empty()) << "the rendered pair goes with the generator";
}

// The audio source factory, made by its class id while the library's audio
// sources are started, makes rendered files in its three forms, each
// answered as its file face, and null for a source that cannot be prepared
// (a cache folder that takes no file).
TEST_F(RenderedAudioSourceFileTest, TheFactoryMakesRenderedFilesInItsThreeForms) {
  QV::StartAudioSources();
  KWB::InterfaceRef<KWB::KWBUnknown> made = KWB::CreateClassInstanceRef(QV::kAudioSourceFactoryClassGuid);
  QV::StopAudioSources();
  // The last stop ended the waveform queue; the cases after this one in the
  // same process draw waveforms.
  KZ::AudioWaveformQueue::Start();
  EXPECT_FALSE(KWB::CreateClassInstanceRef(QV::kAudioSourceFactoryClassGuid)) << "unregistered at the stop";
  ASSERT_TRUE(made);
  void* face = nullptr;
  ASSERT_EQ(made->QueryInterface(JQ::Deprecated::kIID_ISourceFactory, &face), 0);
  auto factory = KWB::InterfaceRef<JQ::Deprecated::ISourceFactory>::Adopt(
      static_cast<JQ::Deprecated::ISourceFactory*>(face));
  KWB::InterfaceRef<JQ::IAudioRenderable> tracks(new ToneTracks({{440.0, 0.5}}, 70000, k48k));
  const yulmediatypes::TickTime duration = 70000 * k48k.GetTicksPerFrame();
  KWB::InterfaceRef<KZ::IAudioSourceFile> first =
      factory->CreateFromGenerator(tracks, duration, 0, k48k, u"take");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->RunToCompletion({}, KWB::ImmutableString()), 0);
  auto second = factory->CreateWithCachePath(tracks, duration, k48k, u"take", first->GetFilePath());
  auto third = factory->CreateWithExistingCachePath(tracks, duration, k48k, u"take", first->GetFilePath());
  ASSERT_TRUE(second && third);
  EXPECT_TRUE(second->IsFinished(false) && third->IsFinished(false));
  EXPECT_EQ(second->GetFilePath(), first->GetFilePath());
  EXPECT_EQ(third->GetFilePath(), first->GetFilePath());
  JQ::GetBackend()->GetPreferences()->SetFolder(JQ::kPrefsFolder_Cache, u"/no such folder", false);
  KWB::InterfaceRef<JQ::IAudioRenderable> other(new ToneTracks({{550.0, 0.5}}, 70000, k48k));
  EXPECT_FALSE(factory->CreateFromGenerator(other, duration, 0, k48k, u"nowhere"));
}

}  // namespace
