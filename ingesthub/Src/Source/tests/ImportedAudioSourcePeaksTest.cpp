#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "KWBFoundation/Directory.h"
#include "KWBFoundation/PathUtils.h"
#include "KWBMessaging/Station.h"
#include "RawAudioStream.h"
#include "Soundmill/AudioWaveformMessages.h"
#include "Source/AudioSourceMessages.h"
#include "Source/ConformedAudioSourceFile.h"
#include "Source/ImportedAudioSource.h"
#include "Source/PeakLookupCache.h"
#include "Stackroot/Backend.h"
#include "Stackroot/MediaCacheDatabase.h"
#include "Stackroot/PreferenceStore.h"
#include "base/Clock.h"
#include "base/ManualExecutor.h"
#include "base/UiQueue.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace {

using QV::ImportedAudioSource;
using QV::testing::RawAudioStream;
using yulmediatypes::FrameRate;

constexpr std::uint32_t kBlock = 65536;
const FrameRate k48k{48000, 1};
const FrameRate k44k{44100, 1};
const KWB::ImmutableString kSourceStation("PeaksTest.Source");
const yulcore::utility::Guid kMedia(*com::GUID::FromString("66666666-7777-4888-9999-AAAAAAAAAAAA"));

std::string U8(const std::u16string& s) { return yulcore::ToUTF8(s); }
std::u16string U16(const std::string& s) { return yulcore::ToUTF16(s); }

struct Messages : KWB::Listener {
  Messages() {
    base::UiQueue::Get().Drain();
    KWB::StationUtils::AddListener(QV::ConformedAudioStation(), this);
    KWB::StationUtils::AddListener(kSourceStation, this);
  }
  ~Messages() override {
    KWB::StationUtils::RemoveListener(QV::ConformedAudioStation(), this);
    KWB::StationUtils::RemoveListener(kSourceStation, this);
  }
  void HandleMessage(const KWB::ImmutableString&, const KWB::Message& m) override {
    const KWB::MessageID id = m.GetMessageID();
    if (id == QV::AudioPeakGenerationStarted::ID()) names.push_back("started");
    if (id == QV::AudioPeakGenerationProgress::ID()) names.push_back("progress");
    if (id == QV::AudioPeakGenerationFinished::ID()) names.push_back("finished");
    if (id == KZ::AudioWaveformChangedMessage::ID()) names.push_back("changed");
  }
  std::vector<std::string> Take() {
    base::UiQueue::Get().Drain();
    std::vector<std::string> out;
    out.swap(names);
    return out;
  }
  std::vector<std::string> names;
};

std::vector<std::vector<float>> Tone(std::uint32_t channels, std::uint32_t frames, double rate) {
  std::vector<std::vector<float>> planes(channels, std::vector<float>(frames));
  for (std::uint32_t c = 0; c < channels; ++c)
    for (std::uint32_t i = 0; i < frames; ++i)
      planes[c][i] = static_cast<float>((0.3 + 0.2 * c) * std::sin(2 * M_PI * (220.0 + 110 * c) * i / rate) *
                                        (0.5 + 0.5 * std::sin(2 * M_PI * i / rate)));
  return planes;
}

class ImportedAudioSourcePeaks : public ::testing::Test {
 protected:
  void SetUp() override {
    QV::SuppressPeakFileGeneration(false);
    QV::PeakLookupCache::Clear();
    // A folder of the test's own, also when the tests share one process or
    // a test runs again in it.
    root_ = kelvra::testkit::NewTempDir(std::string("peaks-") +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    cache_ = root_ + "/media cache";
    media_ = root_ + "/media";
    ::mkdir(root_.c_str(), 0755);
    ::mkdir(cache_.c_str(), 0755);
    ::mkdir(media_.c_str(), 0755);
    ASSERT_EQ(JQ::Initialize(), 0);
    JQ::GetBackend()->GetPreferences()->SetFolder(JQ::kPrefsFolder_MediaCache, U16(cache_), false);
    SideBySide(false);
  }
  void TearDown() override {
    // The messages the test's sources posted reach their stations now, not
    // a later test's listeners.
    base::UiQueue::Get().Drain();
    SideBySide(false);
    JQ::Shutdown();
    QV::PeakLookupCache::Clear();
  }
  static void SideBySide(bool on) {
    JQ::ThePreferenceStore()->SetValue(JQ::kPrefsMediaCacheFilesSideBySide,
                                       JQ::SerializeableValue<bool>(on).Serialize(), false);
  }

  // An imported source of `stream` for the media file "take 3.wav" in the
  // media folder (made on disk when `mediaExists`).
  KWB::InterfaceRef<ImportedAudioSource> Make(const KWB::InterfaceRef<RawAudioStream>& stream, FrameRate rate,
                                              std::uint32_t streamIndex = 0, const std::u16string& known = {},
                                              const std::u16string& display = u"/media/take 3.wav") {
    const std::string media = media_ + "/take 3.wav";
    if (mediaExists_) std::ofstream(media) << "wav";
    KWB::InterfaceRef<KZ::IAudioSource> made;
    const std::int32_t rc = ImportedAudioSource::CreateWithPeakFile(
        KWB::InterfaceRef<KZ::IAudioSource>(stream.Get()), YW::BinaryData(), known, rate, &made, display,
        sourceGuid_, kMedia, U16(media), streamIndex, kSourceStation);
    EXPECT_GE(rc, 0);
    if (!made) return {};
    void* object = nullptr;
    made->QueryInterface(QV::kClassID_ImportedAudioSource, &object);
    return KWB::InterfaceRef<ImportedAudioSource>::Adopt(
        static_cast<ImportedAudioSource*>(static_cast<YW::ISource*>(object)));
  }
  std::vector<std::u16string> PeakFiles(const std::string& folder) {
    return KWB::Directory(U16(folder)).GetContainedFilePaths(false, 0, u".pek");
  }

  std::string root_, cache_, media_;
  bool mediaExists_ = true;
  yulcore::utility::Guid sourceGuid_ = yulcore::utility::Guid::CreateUnique();
  base::ScopedManualExecutor executor_;
  base::ManualClock clock_;
  base::ScopedClock scoped_{clock_};
};

// The peaks the queue makes are those of the sound the source plays: an
// independent reader recomputes every run from the source's own blocks,
// straight and resampled; the next source of the identity finds the file
// through the media cache database and reads nothing.
TEST_F(ImportedAudioSourcePeaks, GeneratedOnTheQueueFromThePlayedSoundAndFoundAgain) {
  if (!kelvra::testkit::HaveTool("python3") || !kelvra::testkit::HaveTool("sqlite3"))
    GTEST_SKIP() << "python3 or sqlite3 missing";
  struct Case {
    double streamRate;
    std::uint32_t frames;
  };
  for (const Case c : {Case{48000, 150000}, Case{48000, 2 * kBlock}, Case{44100, 120000}}) {
    SCOPED_TRACE(c.streamRate);
    SCOPED_TRACE(c.frames);
    sourceGuid_ = yulcore::utility::Guid::CreateUnique();
    auto stream = RawAudioStream::Make(Tone(2, c.frames, c.streamRate), FrameRate(c.streamRate));
    // Each read moves the clock on 0.3 s: a progress message every second step.
    stream->onRead = [this](int) {
      clock_.Advance(300000);
      return 0;
    };
    Messages messages;
    auto source = Make(stream, k48k);
    ASSERT_TRUE(source);
    const std::u16string pek = source->GetPeakFilePath();
    EXPECT_TRUE(pek.starts_with(U16(cache_ + "/take 3 48000"))) << U8(pek);
    EXPECT_FALSE(source->IsFinished(false));
    ASSERT_TRUE(source->Enqueue());
    executor_.RunAll();
    EXPECT_TRUE(source->IsFinished(false));
    const std::vector<std::string> names = messages.Take();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names.front(), "started");
    EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
              (std::vector<std::string>{"finished", "changed"}));

    // What the source plays, block by block, as the reader's planar input.
    const std::uint32_t generated = static_cast<std::uint32_t>(
        (yulmediatypes::ToFrame64(source->GetDuration(), k48k) + kBlock - 1) / kBlock);
    KZ::AudioBuffer played(16, true);
    ASSERT_TRUE(played.Init(2, generated * kBlock));
    source->GetAudio(YW::BinaryData(), played, 0, true);
    const std::string raw = kelvra::testkit::TempPath("played.f32");
    {
      std::ofstream out(raw, std::ios::binary);
      for (std::uint32_t ch = 0; ch < 2; ++ch)
        out.write(reinterpret_cast<const char*>(played.GetChannel(ch)),
                  std::streamsize{4} * generated * kBlock);
    }
    EXPECT_EQ(kelvra::testkit::RunTool("/usr/bin/python3 " +
                                       kelvra::testkit::Quote(KELVRA_SOURCE_TESTS_DIR "/read_pek.py") + " " +
                                       kelvra::testkit::Quote(U8(pek)) + " " + kelvra::testkit::Quote(raw) +
                                       " 2 48000 0 " + sourceGuid_.Value().ToString().substr(1, 36)),
              "ok\n");
    EXPECT_EQ(kelvra::testkit::Sql(
                  cache_ + "/Media Cache.db",
                  "SELECT count(*) FROM cache_files WHERE kind = 'pek48000' AND path = '" + U8(pek) + "'"),
              "1");

    // Found again: complete at once, no generation, nothing read.
    QV::PeakLookupCache::Clear();
    const int reads = stream->reads.load();
    auto again = Make(stream, k48k);
    EXPECT_EQ(again->GetPeakFilePath(), pek);
    EXPECT_TRUE(again->IsFinished(false));
    ASSERT_TRUE(again->Enqueue());
    executor_.RunAll();
    EXPECT_EQ(stream->reads.load(), reads);
    EXPECT_EQ(messages.Take(), (std::vector<std::string>{"finished", "changed"}));
  }
}

// The four places, in their order, and identities that must never match.
TEST_F(ImportedAudioSourcePeaks, TheSearchTakesOnlyAFileOfItsOwnIdentity) {
  auto stream = RawAudioStream::Make(Tone(2, 70000, 48000), k48k);
  auto first = Make(stream, k48k);
  ASSERT_TRUE(first->Enqueue());
  executor_.RunAll();
  const std::u16string made = first->GetPeakFilePath();
  first = {};

  // The media cache database.
  EXPECT_EQ(Make(stream, k48k)->GetPeakFilePath(), made);
  // The peak lookup cache, once the database no longer knows it.
  ::unlink((cache_ + "/Media Cache.db").c_str());
  EXPECT_EQ(Make(stream, k48k)->GetPeakFilePath(), made);
  // A given path comes first (a copy elsewhere matches too).
  const std::string copy = media_ + "/given.pek";
  ASSERT_EQ(KWB::File::Copy(made, U16(copy), false), 0);
  EXPECT_EQ(Make(stream, k48k, 0, U16(copy))->GetPeakFilePath(), U16(copy));
  // The media's folder, with nothing else to go by.
  ::unlink((cache_ + "/Media Cache.db").c_str());
  ::unlink(U8(made).c_str());
  QV::PeakLookupCache::Clear();
  auto beside = Make(stream, k48k);
  EXPECT_EQ(beside->GetPeakFilePath(), U16(copy));
  EXPECT_TRUE(beside->IsFinished(false));
  beside = {};

  // Another stream index, channel count or rate, or another sound, never
  // takes it: a new file is made in the media cache folder.
  struct Case {
    const char* name;
    std::uint32_t channels;
    FrameRate rate;
    std::uint32_t streamIndex;
    bool otherSound;
  };
  for (const Case c : {Case{"stream", 2, k48k, 1, false}, Case{"channels", 1, k48k, 0, false},
                       Case{"rate", 2, k44k, 0, false}, Case{"sound", 2, k48k, 0, true}}) {
    SCOPED_TRACE(c.name);
    const yulcore::utility::Guid kept = sourceGuid_;
    if (c.otherSound) sourceGuid_ = yulcore::utility::Guid::CreateUnique();
    auto other = Make(RawAudioStream::Make(Tone(c.channels, 70000, 48000), k48k), c.rate, c.streamIndex);
    EXPECT_NE(other->GetPeakFilePath(), U16(copy));
    EXPECT_TRUE(other->GetPeakFilePath().starts_with(U16(cache_ + "/"))) << U8(other->GetPeakFilePath());
    EXPECT_FALSE(other->IsFinished(false));
    sourceGuid_ = kept;
  }

  // A copy keeps the content Guid of its header; a refresh empties the
  // file's own, so no search takes it for this sound again.
  auto found = Make(stream, k48k, 0, U16(copy));
  const std::string copied = media_ + "/copied.pek";
  EXPECT_EQ(found->CopyCacheFiles({}, U16(copied)), 0);
  yulcore::utility::Guid guid;
  ASSERT_TRUE(QV::GetPeakFileSourceGuid(U16(copied), &guid));
  EXPECT_EQ(guid, sourceGuid_);
  found->RefreshPeakFileGuid();
  ASSERT_TRUE(QV::GetPeakFileSourceGuid(U16(copy), &guid));
  EXPECT_EQ(guid, yulcore::utility::Guid());
}

// Where new files go, and how they are named.
TEST_F(ImportedAudioSourcePeaks, NewFilesGoBesideTheMediaOnlyWhenAskedAndTakeFreeNamesThatFit) {
  auto stream = RawAudioStream::Make(Tone(2, 1000, 48000), k48k);
  struct Case {
    const char* name;
    bool sideBySide;
    bool mediaExists;
    bool mediaFolderReadOnly;
    std::string folder;
  };
  for (const Case& c :
       {Case{"preference off", false, true, false, cache_}, Case{"side by side", true, true, false, media_},
        Case{"media missing", true, false, false, cache_},
        Case{"read-only media folder", true, true, true, cache_}}) {
    SCOPED_TRACE(c.name);
    SideBySide(c.sideBySide);
    mediaExists_ = c.mediaExists;
    if (!c.mediaExists) ::unlink((media_ + "/take 3.wav").c_str());
    sourceGuid_ = yulcore::utility::Guid::CreateUnique();
    if (c.mediaFolderReadOnly) {
      std::ofstream(media_ + "/take 3.wav") << "wav";
      mediaExists_ = false;
      ::chmod(media_.c_str(), 0555);
    }
    auto source = Make(stream, k48k);
    // A conformed source of the same media chooses its folder alike.
    KWB::InterfaceRef<KZ::IAudioSource> conformed = QV::ConformedAudioSourceFile::Create(
        KWB::InterfaceRef<KZ::IAudioSource>(stream.Get()), YW::BinaryData(), k44k, u"/media/take 3.wav",
        sourceGuid_, kMedia, U16(media_ + "/take 3.wav"), 0, kSourceStation);
    ::chmod(media_.c_str(), 0755);
    const std::u16string pek = source->GetPeakFilePath();
    EXPECT_EQ(U8(pek).substr(0, c.folder.size() + 1), c.folder + "/") << U8(pek);
    void* face = nullptr;
    ASSERT_EQ(conformed->QueryInterface(KZ::kIID_IAudioSourceFile, &face), 0);
    auto file = KWB::InterfaceRef<KZ::IAudioSourceFile>::Adopt(static_cast<KZ::IAudioSourceFile*>(face));
    EXPECT_EQ(U8(file->GetFilePath()), c.folder + "/take 3 44100.cfa");
    mediaExists_ = true;
  }
  SideBySide(false);

  // A taken name moves on to the next; the one standing there is left alone.
  sourceGuid_ = yulcore::utility::Guid::CreateUnique();
  for (const std::u16string& pek : PeakFiles(cache_)) ::unlink(U8(pek).c_str());
  std::ofstream(cache_ + "/take 3 48000.pek") << "someone else's";
  auto second = Make(stream, k48k);
  EXPECT_EQ(second->GetPeakFilePath(), U16(cache_ + "/take 3 48000 (2).pek"));
  EXPECT_EQ(kelvra::testkit::ReadBytes(cache_ + "/take 3 48000.pek").size(), 14u);

  // 250 characters outside Latin: cut at whole characters to fit 255 bytes.
  std::u16string longName(250, u'\u6587');
  auto cjk = Make(stream, k48k, 0, {}, u"/media/" + longName + u".wav");
  const std::string name = U8(cjk->GetPeakFilePath()).substr(cache_.size() + 1);
  EXPECT_LE(name.size() + 10, 255u) << name;
  EXPECT_TRUE(name.ends_with(" 48000.pek"));
  EXPECT_EQ(U16(name).find(u'\uFFFD'), std::u16string::npos);
}

// A generation given up by the queue leaves nothing once its source goes;
// with peak files suppressed nothing is looked for or made, and the first
// step goes straight to the end.
TEST_F(ImportedAudioSourcePeaks, AGivenUpGenerationDeletesItsFileAndSuppressionMakesNone) {
  auto stream = RawAudioStream::Make(Tone(2, 5 * kBlock, 48000), k48k);
  auto source = Make(stream, k48k);
  const std::u16string pek = source->GetPeakFilePath();
  Messages messages;
  // Taken off the queue during its second step.
  ImportedAudioSource* raw = source.Get();
  stream->onRead = [raw, reads = 0](int) mutable {
    if (++reads == 2) raw->Dequeue();
    return 0;
  };
  ASSERT_TRUE(source->Enqueue());
  executor_.RunAll();
  EXPECT_FALSE(source->IsGenerating());
  EXPECT_FALSE(source->ArePeaksComplete());
  EXPECT_EQ(messages.Take(), (std::vector<std::string>{"started", "finished", "changed"}));
  stream->onRead = nullptr;
  EXPECT_TRUE(KWB::PathUtils::ExistsOnDisk(pek));
  source = {};
  EXPECT_FALSE(KWB::PathUtils::ExistsOnDisk(pek));

  QV::SuppressPeakFileGeneration(true);
  auto quiet = Make(stream, k48k);
  EXPECT_TRUE(quiet->GetPeakFilePath().empty());
  EXPECT_TRUE(quiet->IsFinished(false));
  EXPECT_EQ(quiet->ProcessStep(false, {}), 0);
  EXPECT_EQ(messages.Take(), (std::vector<std::string>{"finished", "changed"}));
  EXPECT_TRUE(PeakFiles(cache_).empty());
  QV::SuppressPeakFileGeneration(false);
}

// The back end's registry reaches the living owner of a registered file;
// files released during a generation are reported whole at its end.
TEST_F(ImportedAudioSourcePeaks, TheMediaFileRegistryReachesTheLivingOwner) {
  KWB::InterfaceRef<JQ::IMediaFileRegistry> registry = JQ::GetBackend()->GetMediaFileRegistry();
  auto stream = RawAudioStream::Make(Tone(2, 3 * kBlock, 48000), k48k);
  auto source = Make(stream, k48k);
  const std::u16string pek = source->GetPeakFilePath();
  source->RegisterFiles(7);
  source->UpdateFileRegistration(7, 3);
  std::int32_t value = 0;
  ASSERT_TRUE(registry->IsRegistered(pek, &value));
  EXPECT_EQ(value, 3);

  // Released by the back end while the generation runs.
  std::int32_t released = 1;
  stream->onRead = [&, reads = 0](int) mutable {
    if (++reads == 1) released = registry->ReleaseFile(pek);
    return 0;
  };
  ASSERT_TRUE(source->Enqueue());
  executor_.RunAll();
  stream->onRead = nullptr;
  EXPECT_EQ(released, 0);
  EXPECT_TRUE(source->ArePeaksComplete());
  EXPECT_EQ(registry->ReacquireFile(pek), 0);
  EXPECT_EQ(registry->DeleteFile(pek), 0x20070000);
  EXPECT_EQ(registry->GetCalls(), (std::vector<JQ::IMediaFileRegistry::Call>{
                                      {"RegisterFile", 7, pek, 0},
                                      {"UpdateFile", 7, pek, 3},
                                      {"NotifyFilesReleased", 0, U16(media_ + "/take 3.wav"), 0}}));

  // Held weakly: a registered file keeps no owner alive.
  source = {};
  EXPECT_EQ(registry->ReleaseFile(pek), -1);

  // A conformed source registers its ".cfa" and its ".pek".
  registry->ClearForTesting();
  KWB::InterfaceRef<KZ::IAudioSource> conformed = QV::ConformedAudioSourceFile::Create(
      KWB::InterfaceRef<KZ::IAudioSource>(stream.Get()), YW::BinaryData(), k48k, u"/media/take 4.wav",
      sourceGuid_, kMedia, u"/media/take 4.wav", 0, kSourceStation);
  void* face = nullptr;
  ASSERT_EQ(conformed->QueryInterface(KZ::kIID_IAudioSourceFile, &face), 0);
  auto file = KWB::InterfaceRef<KZ::IAudioSourceFile>::Adopt(static_cast<KZ::IAudioSourceFile*>(face));
  file->RegisterFiles(2);
  const auto calls = registry->GetCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].path, file->GetFilePath());
  EXPECT_EQ(calls[1].path, file->GetPeakFilePath());
  EXPECT_EQ(registry->DeleteFile(file->GetFilePath()), 0x20070000);
  EXPECT_FALSE(KWB::PathUtils::ExistsOnDisk(file->GetFilePath()));
}

// The waveform draws the sound whether the source has peaks or not: from
// its finished peak file, and from its samples without one (a source of
// no media identity, as the file importer makes them, never draws flat).
TEST_F(ImportedAudioSourcePeaks, TheWaveformDrawsTheSoundWithAndWithoutAPeakFile) {
  auto stream = RawAudioStream::Make({std::vector<float>(2 * kBlock, 0.5f)}, k48k);
  auto withPeaks = Make(stream, k48k);
  ASSERT_TRUE(withPeaks->Enqueue());
  executor_.RunAll();
  ASSERT_TRUE(withPeaks->ArePeaksComplete());
  KWB::InterfaceRef<KZ::IAudioSource> plain;
  ASSERT_GE(ImportedAudioSource::Create(KWB::InterfaceRef<KZ::IAudioSource>(stream.Get()), YW::BinaryData(),
                                        k48k, &plain),
            0);
  EXPECT_TRUE(static_cast<ImportedAudioSource*>(plain.Get())->GetPeakFilePath().empty());
  EXPECT_EQ(static_cast<ImportedAudioSource*>(plain.Get())->CopyCacheFiles({}, u"/nowhere.pek"),
            ImportedAudioSource::kResult_NoPeakFile);
  for (KZ::IAudioSource* source : {static_cast<KZ::IAudioSource*>(withPeaks.Get()), plain.Get()}) {
    KWB::InterfaceRef<KZ::IAudioWaveform> face = source->GetWaveform();
    ASSERT_TRUE(face);
    void* object = nullptr;
    ASSERT_EQ(face->QueryInterface(KZ::kIID_IAudioWaveformGenerator, &object), 0);
    auto generator = KWB::InterfaceRef<KZ::IAudioWaveformGenerator>::Adopt(
        static_cast<KZ::IAudioWaveformGenerator*>(object));
    auto buffer = generator->CreateWaveformBuffer(64, 1);
    yulmediatypes::TickTime ready = 0;
    ASSERT_GE(generator->GenerateWaveform(0, yulmediatypes::kTicksPerSecond, 64, buffer, false, {}, &ready),
              0);
    ASSERT_EQ(buffer->GetValidPointCount(), 64u);
    // Each point: the maximum 0.5 in its low half.
    for (std::uint32_t p : buffer->GetChannels()[0]) ASSERT_EQ(static_cast<std::int16_t>(p & 0xFFFF), 16384);
  }
}

// One step at a time: a second caller while a step runs backs off 50 ms
// of the process clock and answers 1, and DeleteFiles returns only once
// the running step has.
TEST_F(ImportedAudioSourcePeaks, ASecondStepBacksOffAndDeleteFilesWaitsForTheRunningStep) {
  auto stream = RawAudioStream::Make(Tone(2, 3 * kBlock, 48000), k48k);
  auto source = Make(stream, k48k);
  ImportedAudioSource* raw = source.Get();
  // Moves the clock on until `done` is ready; false if it was ready before
  // the clock moved at all.
  const auto advanceUntil = [this](std::future<std::int32_t>& done) {
    bool waited = false;
    while (done.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) {
      clock_.Advance(50000);
      waited = true;
    }
    return waited;
  };
  std::int32_t second = 0;
  bool secondWaited = false, deleteDoneInStep = true;
  std::future<std::int32_t> deletion;
  stream->onRead = [&, reads = 0](int) mutable {
    if (++reads != 1) return 0;
    std::future<std::int32_t> other =
        std::async(std::launch::async, [raw] { return raw->ProcessStep(false, {}); });
    secondWaited = advanceUntil(other);
    second = other.get();
    deletion = std::async(std::launch::async, [raw] { return raw->DeleteFiles(u""); });
    for (int i = 0; i < 5; ++i) clock_.Advance(50000);
    deleteDoneInStep = deletion.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready;
    return 0;
  };
  ASSERT_TRUE(source->Enqueue());
  executor_.RunAll();
  EXPECT_TRUE(secondWaited);
  EXPECT_EQ(second, 1);
  EXPECT_FALSE(deleteDoneInStep);
  advanceUntil(deletion);
  EXPECT_EQ(deletion.get(), 0x20070000);
  stream->onRead = nullptr;
}

}  // namespace
