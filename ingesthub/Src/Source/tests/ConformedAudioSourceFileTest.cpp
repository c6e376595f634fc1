/*
 * Runs ConformedAudioSourceFile against real files in a temporary media cache: an input stream is
 * resampled if need be and written block by block to a ".cfa" file with a ".pek" beside it.
 * RawAudioStream supplies the input, and its onRead hook lets a case fail, stop or delay a chosen
 * read. Sources run either through the queue, on a manual executor and clock, or directly by
 * RunToCompletion; Messages collects what they post. The cases then compare the bytes on disk, the
 * files left behind, the pool and the media cache database, also after failed, aborted, deleted
 * and killed runs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "KWBFoundation/Directory.h"
#include "KWBMessaging/Station.h"
#include "RawAudioStream.h"
#include "Soundmill/AudioWaveformMessages.h"
#include "Source/AudioSourceMessages.h"
#include "Source/AudioSourcePool.h"
#include "Source/ConformedAudioSourceFile.h"
#include "Stackroot/Backend.h"
#include "Stackroot/MediaCacheDatabase.h"
#include "base/Clock.h"
#include "base/ManualExecutor.h"
#include "base/UiQueue.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace {

using QV::ConformedAudioSourceFile;
using QV::testing::RawAudioStream;
using yulmediatypes::FrameRate;

// Frames of one channel in a block. A sound of n frames takes n / 65536 + 1 blocks, so a length
// that is an exact multiple ends in a block of zeros.
constexpr std::uint32_t kBlock = 65536;
const FrameRate k48k{48000, 1};
const FrameRate k44k{44100, 1};
const KWB::ImmutableString kSourceStation("ConformTest.Source");
// Fixed identities: the cache database finds a sound by media and source GUID, so a case that must
// not meet an earlier sound makes its own source GUID instead.
const yulcore::utility::Guid kSource(*com::GUID::FromString("11111111-2222-4333-8444-555555555555"));
const yulcore::utility::Guid kMedia(*com::GUID::FromString("66666666-7777-4888-9999-AAAAAAAAAAAA"));

std::string U8(const std::u16string& s) { return yulcore::ToUTF8(s); }

// What reached the UI thread on the conform stations, in order.
struct Messages : KWB::Listener {
  // Messages still queued from earlier work are delivered before this listener is added, so that
  // they don't count here.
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
    if (id == QV::AudioConformationStarted::ID()) names.push_back("started");
    if (id == QV::AudioConformationProgress::ID()) {
      names.push_back("progress");
      fractions.push_back(static_cast<const QV::AudioConformationProgress&>(m).GetFraction());
    }
    if (id == QV::AudioConformationFinished::ID()) names.push_back("finished");
    if (id == KZ::AudioWaveformChangedMessage::ID()) names.push_back("changed");
    if (id == QV::AudioSourceError::ID())
      errors.push_back(static_cast<const QV::AudioSourceError&>(m).GetResult());
  }
  // Delivers what is queued, then answers a copy. `names` isn't cleared, so a second call answers
  // the earlier messages again, and a case may still read `names` and `errors` afterwards.
  std::vector<std::string> Take() {
    base::UiQueue::Get().Drain();
    std::vector<std::string> out;
    for (const std::string& n : names)
      if (n != "progress") out.push_back(n);
    return out;
  }
  std::vector<std::string> names;
  std::vector<float> fractions;
  std::vector<std::int32_t> errors;
};

// Each case gets an empty cache folder, and nothing queued runs, nor does time pass on the process
// clock, until the case asks for it.
class ConformedAudioSourceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = kelvra::testkit::TempPath("media cache");
    // Each case starts from an empty cache, also when one process runs them all.
    std::filesystem::remove_all(folder_);
    ::mkdir(folder_.c_str(), 0755);
    ASSERT_EQ(JQ::Initialize(), 0);
    // The preferences belong to the back end, so the folder can be set only after Initialize, and
    // it must be set before a source is made or the files would land elsewhere.
    JQ::GetBackend()->GetPreferences()->SetFolder(JQ::kPrefsFolder_MediaCache, yulcore::ToUTF16(folder_),
                                                  false);
  }
  void TearDown() override {
    // The messages the test's sources posted reach their stations now, not
    // a later test's listeners.
    base::UiQueue::Get().Drain();
    JQ::Shutdown();
  }

  // The object is reached by asking for its class ID. The pointer answered is that of its ISource
  // base, so the cast from void* has to name ISource first; Adopt takes over the reference
  // QueryInterface added. With an empty `cachePath` the file is looked up in the cache database or
  // newly named.
  KWB::InterfaceRef<ConformedAudioSourceFile> Make(const KWB::InterfaceRef<RawAudioStream>& stream,
                                                   FrameRate rate,
                                                   const std::u16string& display = u"/media/take 3.wav",
                                                   const std::u16string& cachePath = {}) {
    KWB::InterfaceRef<KZ::IAudioSource> made = ConformedAudioSourceFile::Create(
        cachePath, KWB::InterfaceRef<KZ::IAudioSource>(stream.Get()), YW::BinaryData(), rate, display,
        sourceGuid_, kMedia, u"/media/take 3.wav", 0, kSourceStation);
    void* object = nullptr;
    made->QueryInterface(QV::kClassID_ConformedAudioSourceFile, &object);
    return KWB::InterfaceRef<ConformedAudioSourceFile>::Adopt(
        static_cast<ConformedAudioSourceFile*>(static_cast<YW::ISource*>(object)));
  }
  // The source in the audio source pool under its stream's key, as the
  // file importer keeps the sources it makes; the key.
  QV::AudioSourcePool::Key Pool(const KWB::InterfaceRef<ConformedAudioSourceFile>& source) {
    QV::AudioSourcePool::Key key;
    key.documentID = kMedia;
    key.rate = source->GetSampleRate();
    key.duration = source->GetDuration();
    key.contentStateID = sourceGuid_;
    QV::AudioSourcePool::Instance().Add(
        KWB::InterfaceRef<KZ::IAudioSource>(static_cast<KZ::IAudioSource*>(source.Get())), key);
    return key;
  }
  bool Pooled(const QV::AudioSourcePool::Key& key) {
    return static_cast<bool>(QV::AudioSourcePool::Instance().Find(key));
  }
  std::vector<std::u16string> Files() {
    // The cache files; the media cache database stays.
    std::vector<std::u16string> files;
    for (const std::u16string& file : KWB::Directory(yulcore::ToUTF16(folder_)).GetContainedFilePaths(false))
      if (!file.ends_with(u".db")) files.push_back(file);
    return files;
  }

  std::string folder_;
  yulcore::utility::Guid sourceGuid_ = kSource;
  base::ScopedManualExecutor executor_;
  base::ManualClock clock_;
  // Declared after `clock_`: members are built in order and destroyed in reverse, so the manual
  // clock is there for as long as it is installed.
  base::ScopedClock scoped_{clock_};
};

// Interleaved floats as planes.
std::vector<std::vector<float>> Planes(const std::vector<std::uint8_t>& bytes, std::uint32_t channels) {
  // 24 bytes of stereo are 3 frames; a trailing part of a frame is dropped by the division. Frame
  // 2 of channel 1 is then float 2 * 2 + 1 = 5, at byte 20.
  const std::size_t frames = bytes.size() / 4 / channels;
  std::vector<std::vector<float>> planes(channels, std::vector<float>(frames));
  for (std::size_t i = 0; i < frames; ++i)
    for (std::uint32_t c = 0; c < channels; ++c)
      std::memcpy(&planes[c][i], bytes.data() + 4 * (i * channels + c), 4);
  return planes;
}

TEST_F(ConformedAudioSourceFileTest, A48kWavConformsToFfmpegsDecodeBlockByBlockAndIsFoundAgain) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  // 150000 frames end inside their third block; 2 * 65536 fill two blocks exactly and still get a
  // third, all zeros.
  for (const std::uint32_t frames : {150000u, 2 * kBlock}) {
    SCOPED_TRACE(frames);
    // Another sound: another identity.
    sourceGuid_ = frames == 150000u ? kSource : yulcore::utility::Guid::CreateUnique();
    const std::string wav = kelvra::testkit::TempPath("take.wav");
    const std::string raw = kelvra::testkit::TempPath("take.f32");
    // The WAV already holds 32-bit floats at 48 kHz, so neither decoding nor conforming has to
    // change a sample, and the values can be compared exactly.
    ASSERT_TRUE(kelvra::testkit::RunCommand(
        "ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:sample_rate=48000' -f lavfi -i "
        "'anoisesrc=r=48000:a=0.3:seed=7' -filter_complex amerge=inputs=2,atrim=end_sample=" +
        std::to_string(frames) + " -c:a pcm_f32le " + kelvra::testkit::Quote(wav)));
    ASSERT_TRUE(kelvra::testkit::RunCommand("ffmpeg -v error -y -i " + kelvra::testkit::Quote(wav) +
                                            " -f f32le " + kelvra::testkit::Quote(raw)));
    const std::vector<std::uint8_t> decoded = kelvra::testkit::ReadBytes(raw);
    auto planes = Planes(decoded, 2);
    ASSERT_EQ(planes[0].size(), frames);
    // Each read moves the clock on 0.3 s: progress comes every second block.
    auto stream = RawAudioStream::Make(planes, k48k);
    stream->onRead = [this](int) {
      clock_.Advance(300000);
      return 0;
    };
    Messages messages;
    auto source = Make(stream, k48k, u"/media/take " + yulcore::ToUTF16(std::to_string(frames)) + u".wav");
    ASSERT_EQ(source->GetLastResult(), QV::AudioSourceImpl::kResult_Success);
    const std::uint32_t blocks = frames / kBlock + 1;
    ASSERT_EQ(source->GetBlockCount(), blocks);
    ASSERT_TRUE(source->Enqueue());
    executor_.RunAll();
    EXPECT_TRUE(source->IsFinished(false));
    EXPECT_EQ(messages.Take(), (std::vector<std::string>{"started", "finished", "changed"}));
    // Between two reports at least two blocks must have passed: for 150000 frames that is 131072 /
    // 150000, about 0.874. The 1e-6 allows for float rounding.
    for (std::size_t i = 1; i < messages.fractions.size(); ++i)
      EXPECT_GE(messages.fractions[i] - messages.fractions[i - 1], 2.0f * kBlock / frames - 1e-6f);

    const std::vector<std::uint8_t> cfa = kelvra::testkit::ReadBytes(U8(source->GetFilePath()));
    // The file has no header: 3 blocks of 2 channels, 65536 floats each, make 1572864 bytes.
    ASSERT_EQ(cfa.size(), std::size_t{blocks} * 2 * kBlock * 4) << "every block written, also for n x 65536";
    for (std::uint32_t b = 0; b < blocks; ++b)
      for (std::uint32_t c = 0; c < 2; ++c)
        for (std::uint32_t i = 0; i < kBlock; ++i) {
          // Inside a block the channels follow one another whole, so block 1 of channel 0 begins
          // at byte 2 * 65536 * 4 = 524288. Of 150000 frames the last block holds 18928, with
          // zeros after them.
          const std::size_t f = std::size_t{b} * kBlock + i;
          float got;
          std::memcpy(&got, cfa.data() + (std::size_t{b} * 2 + c) * kBlock * 4 + 4 * i, 4);
          const float want = f < frames ? planes[c][f] : 0.0f;
          if (got != want) {
            ADD_FAILURE() << "block " << b << " channel " << c << " frame " << i;
            // Moves both outer counters to their ends, so that one difference is reported instead
            // of many thousands.
            b = blocks;
            c = 2;
            break;
          }
        }

    // The same sound again, found through the media cache database or at
    // the cache path given: whole, nothing read, nothing written.
    const int reads = stream->reads.load();
    Messages again;
    auto second = Make(stream, k48k, u"/media/take " + yulcore::ToUTF16(std::to_string(frames)) + u".wav",
                       frames == 150000u ? std::u16string() : source->GetFilePath());
    EXPECT_EQ(second->GetFilePath(), source->GetFilePath());
    EXPECT_TRUE(second->IsFinished(false));
    ASSERT_TRUE(second->Enqueue());
    executor_.RunAll();
    EXPECT_EQ(stream->reads.load(), reads);
    EXPECT_EQ(again.Take(), (std::vector<std::string>{"finished", "changed"}));
    EXPECT_EQ(second->GetBlocksWritten(), static_cast<std::int32_t>(blocks));
    // The query has no WHERE, so the expected text also says that the pair makes up the whole
    // table. That is asked after the first sound alone, before another one is conformed.
    if (frames == 150000u && kelvra::testkit::HaveTool("sqlite3")) {
      EXPECT_EQ(kelvra::testkit::Sql(folder_ + "/Media Cache.db",
                                     "SELECT stream, kind, path IN ('" + U8(source->GetFilePath()) + "', '" +
                                         U8(source->GetPeakFilePath()) + "') FROM cache_files ORDER BY kind"),
                "0|cfa48000|1\n0|pek48000|1");
    }
  }
}

// The program suppresses peak files, which holds for imported sources only:
// a conformed file is complete only with its ".pek" beside it (its peaks
// and its block count), so the conform writes it all the same, and the
// next open finds the pair instead of conforming again.
TEST_F(ConformedAudioSourceFileTest, SuppressedPeakFilesLeaveTheConformsPeakFileInPlace) {
  QV::SuppressPeakFileGeneration(true);
  // The switch outlasts the test, so it is put back by a destructor, which also runs when an
  // ASSERT leaves the test early.
  struct Restore {
    ~Restore() { QV::SuppressPeakFileGeneration(false); }
  } restore;
  sourceGuid_ = yulcore::utility::Guid::CreateUnique();
  std::vector<std::vector<float>> planes(2, std::vector<float>(70000));
  for (std::size_t i = 0; i < planes[0].size(); ++i)
    planes[0][i] = planes[1][i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)) * 0.5);
  auto stream = RawAudioStream::Make(planes, k48k);
  auto source = Make(stream, k48k, u"/media/take suppressed.wav");
  ASSERT_TRUE(source->Enqueue());
  executor_.RunAll();
  ASSERT_TRUE(source->IsFinished(false));
  const std::u16string peaks = source->GetPeakFilePath();
  ASSERT_TRUE(peaks.ends_with(u".pek"));
  // 70000 frames take two blocks, which are 131072 frames or 512 runs of 256. At 2 * 4 bytes a run
  // that is 4096, and 4164 with the 68 of the header.
  EXPECT_EQ(kelvra::testkit::ReadBytes(U8(peaks)).size(), 68u + 2 * 4 * (2 * kBlock / 256))
      << "the header and every run of both blocks";
  const int reads = stream->reads.load();
  auto again = Make(stream, k48k, u"/media/take suppressed.wav");
  EXPECT_TRUE(again->IsFinished(false)) << "found whole, not conformed again";
  EXPECT_EQ(again->GetFilePath(), source->GetFilePath());
  EXPECT_EQ(stream->reads.load(), reads);
}

TEST_F(ConformedAudioSourceFileTest, A44kSineConformedTo48kIsTheIdealSineAndAgreesWithSox) {
  if (!kelvra::testkit::HaveTool("sox")) GTEST_SKIP() << "sox missing";
  if (!kelvra::testkit::RunCommand("/usr/bin/python3 -c 'import numpy'"))
    GTEST_SKIP() << "python3-numpy missing";
  const std::string in = kelvra::testkit::TempPath("sine44.f32");
  const std::string soxOut = kelvra::testkit::TempPath("sine48.f32");
  // 4.5 s: the output crosses three block boundaries.
  ASSERT_TRUE(kelvra::testkit::RunCommand("sox -n -r 44100 -c 1 -b 32 -e floating-point -t raw " +
                                          kelvra::testkit::Quote(in) + " synth 4.5 sine 997 vol 0.5"));
  ASSERT_TRUE(kelvra::testkit::RunCommand("sox -r 44100 -c 1 -b 32 -e floating-point -t raw " +
                                          kelvra::testkit::Quote(in) + " -t f32 -r 48000 " +
                                          kelvra::testkit::Quote(soxOut) + " rate -v"));
  auto stream = RawAudioStream::Make(Planes(kelvra::testkit::ReadBytes(in), 1), k44k);
  auto source = Make(stream, k48k);
  ASSERT_TRUE(source->Enqueue());
  executor_.RunAll();
  ASSERT_TRUE(source->IsFinished(false));
  ASSERT_EQ(source->GetLastResult(), QV::AudioSourceImpl::kResult_Success);
  // 4.5 s at 48 kHz. 216000 / 65536 + 1 gives 4 blocks of one channel, 1048576 bytes.
  const std::uint32_t frames = 216000;
  EXPECT_EQ(kelvra::testkit::ReadBytes(U8(source->GetFilePath())).size(),
            std::size_t{frames / kBlock + 1} * kBlock * 4);
  std::istringstream verdict(kelvra::testkit::RunTool(
      "/usr/bin/python3 " + kelvra::testkit::Quote(KELVRA_SOURCE_TESTS_DIR "/judge_conform.py") + " " +
      kelvra::testkit::Quote(U8(source->GetFilePath())) + " 1 " + std::to_string(frames) + " 48000 997 0.5 " +
      kelvra::testkit::Quote(soxOut)));
  std::string word;
  // Each start value fails its check below, so a word the script didn't print can't pass as a good
  // result.
  double snr = 0, lag = 99, tail = 1, sox = 0;
  while (verdict >> word) {
    if (word == "snr") verdict >> snr;
    if (word == "lag") verdict >> lag;
    if (word == "tail") verdict >> tail;
    if (word == "sox") verdict >> sox;
  }
  EXPECT_GE(snr, 100.0);
  EXPECT_EQ(lag, 0.0);
  EXPECT_EQ(tail, 0.0) << "zeros past the end";
  EXPECT_LE(sox, -90.0);
  std::printf("44.1 -> 48 kHz: SNR %.1f dB against numpy, %.1f dB against sox rate -v\n", snr, sox);
}

TEST_F(ConformedAudioSourceFileTest, AFailedRunReportsItsResultAndLeavesNoFiles) {
  // onRead is given the number of the read, counted from 1: a negative answer fails that read, 0
  // lets it go on. An exception thrown there must not leave RunToCompletion but end as a result
  // code, one for exhausted memory and another for the runtime_error.
  struct Case {
    const char* name;
    FrameRate rate;
    std::function<std::int32_t(int)> onRead;
    bool deleteCacheFile;
    std::int32_t result;
  } cases[] = {
      {"cache file gone", k48k, nullptr, true, static_cast<std::int32_t>(0xA00700C9u)},
      {"read fails", k48k, [](int n) { return n == 2 ? -5 : 0; }, false,
       static_cast<std::int32_t>(0xA00700CAu)},
      {"read fails while resampling", k44k, [](int n) { return n == 2 ? -5 : 0; }, false,
       static_cast<std::int32_t>(0xA00700CAu)},
      {"memory runs out", k48k,
       [](int n) -> std::int32_t {
         if (n == 2) throw std::bad_alloc();
         return 0;
       },
       false, static_cast<std::int32_t>(0xA00F0006u)},
      {"the input throws", k44k,
       [](int n) -> std::int32_t {
         if (n == 1) throw std::runtime_error("plug-in fault");
         return 0;
       },
       false, static_cast<std::int32_t>(0xA00F0001u)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = RawAudioStream::Make({std::vector<float>(3 * kBlock, 0.25f)}, c.rate);
    stream->onRead = c.onRead;
    Messages messages;
    auto source = Make(stream, k48k);
    const QV::AudioSourcePool::Key key = Pool(source);
    // Both files exist from the moment the source is made, so even a failure before the first
    // block has them to remove.
    ASSERT_EQ(Files().size(), 2u);
    if (c.deleteCacheFile) KWB::File::Delete(source->GetFilePath());
    // Synchronously: a busy counter left taken would answer 1 for ever.
    EXPECT_EQ(source->RunToCompletion({}, KWB::ImmutableString()), c.result);
    // A failed run counts as finished too; GetLastResult tells it from a good one.
    EXPECT_TRUE(source->IsFinished(false));
    EXPECT_EQ(source->GetLastResult(), c.result);
    EXPECT_TRUE(Files().empty());
    // Still held by its users, the failed source is no longer the stream's:
    // the next open conforms afresh instead of playing the failure.
    EXPECT_FALSE(Pooled(key));
    messages.Take();
    EXPECT_EQ(messages.errors, std::vector<std::int32_t>{c.result});
    EXPECT_EQ(messages.names.back(), "changed");
  }
}

TEST_F(ConformedAudioSourceFileTest, AStoppedRunGoesOnAndAGivenUpOneTakesItsFilesAlong) {
  // Lives on the stack, so AddRef and Release answer made-up counts and delete nothing. IsAborted
  // says no twice and then yes, which lets two blocks through.
  struct Abort : YW::IAbort {
    std::int32_t AddRef() override { return 2; }
    std::int32_t Release() override { return 1; }
    std::int32_t QueryInterface(const com::GUID&, void** o) override {
      *o = nullptr;
      return KWB::kResult_NoInterface;
    }
    bool IsAborted() override { return ++asked > 2; }
    int asked = 0;
  } abort;
  std::vector<std::vector<float>> planes(2, std::vector<float>(200000));
  for (std::size_t i = 0; i < planes[0].size(); ++i) {
    planes[0][i] = std::sin(static_cast<float>(i) * 0.01f);
    planes[1][i] = -planes[0][i];
  }
  auto stream = RawAudioStream::Make(planes, k48k);
  auto source = Make(stream, k48k);
  EXPECT_EQ(source->RunToCompletion(KWB::InterfaceRef<YW::IAbort>(&abort), KWB::ImmutableString()),
            static_cast<std::int32_t>(0xA00F0007u));
  EXPECT_EQ(source->GetBlocksWritten(), 2);
  EXPECT_FALSE(source->IsFinished(false));
  // Run again without an abort, the source goes on after the two blocks it has; 200000 frames make
  // 4 in all.
  EXPECT_EQ(source->RunToCompletion({}, KWB::ImmutableString()), 0);
  const std::vector<std::uint8_t> whole = kelvra::testkit::ReadBytes(U8(source->GetFilePath()));
  ASSERT_EQ(whole.size(), 4ull * 2 * kBlock * 4);
  float sample;
  // Float 2 * 65536 + 5 is frame 5 of channel 0 in block 1, frame 65541 of the sound.
  std::memcpy(&sample, whole.data() + 4 * (2 * kBlock + 5), 4);
  EXPECT_EQ(sample, planes[0][kBlock + 5]);
  source.Reset();

  // Given up by the queue after one block: the partial files go with the source.
  for (const std::u16string& file : Files()) KWB::File::Delete(file);
  auto dropped = Make(stream, k48k, u"/media/dropped.wav");
  Messages messages;
  // Dequeue comes from inside the first read. The step under way still writes its block, so one
  // block is counted and the run ends before a second. `dropped` is captured by reference and thus
  // not kept alive by the hook.
  stream->onRead = [&](int) {
    dropped->Dequeue();
    return 0;
  };
  ASSERT_TRUE(dropped->Enqueue());
  executor_.RunAll();
  EXPECT_EQ(dropped->GetBlocksWritten(), 1);
  EXPECT_EQ(Files().size(), 2u) << "kept while the source lives";
  EXPECT_EQ(messages.Take(), (std::vector<std::string>{"started", "finished", "changed"}));
  dropped.Reset();
  EXPECT_TRUE(Files().empty());

  // Let go before it was ever conformed: its empty files go too, and the
  // next source of the stream takes their names.
  const std::u16string unfilled = Make(stream, k48k, u"/media/unfilled.wav")->GetFilePath();
  EXPECT_TRUE(Files().empty());
  auto again = Make(stream, k48k, u"/media/unfilled.wav");
  EXPECT_EQ(again->GetFilePath(), unfilled);
}

// The back end deleting the files while a step writes them: the deletion
// waits for the step (on the process clock), takes the source off the
// queue and out of the pool, and the run ends there: no file comes back
// and the media cache database records none.
TEST_F(ConformedAudioSourceFileTest, DeletingTheFilesDuringARunWaitsForTheStepAndEndsTheRun) {
  auto stream = RawAudioStream::Make({std::vector<float>(3 * kBlock, 0.25f)}, k48k);
  auto source = Make(stream, k48k);
  const QV::AudioSourcePool::Key key = Pool(source);
  ConformedAudioSourceFile* raw = source.Get();
  // Starts as true, so that a run whose hook was never reached fails the check.
  bool deletedInStep = true;
  int waitsInStep = 0;
  std::future<std::int32_t> deletion;
  stream->onRead = [&, reads = 0](int) mutable {
    if (++reads != 1) return 0;
    // Timers pending before the deletion starts are not taken for its sleep: one more than this
    // number means it is waiting.
    const std::size_t timers = clock_.PendingTimers();
    // launch::async gives the deletion a thread of its own. It has to run beside the step it waits
    // for; deferred to get(), it would not start here at all.
    deletion = std::async(std::launch::async, [raw] {
      void* owner = nullptr;
      raw->QueryInterface(JQ::kIID_IFileOwner, &owner);
      auto files = KWB::InterfaceRef<JQ::IFileOwner>::Adopt(static_cast<JQ::IFileOwner*>(owner));
      return files->DeleteFiles(u"");
    });
    // Each time the deletion has gone to sleep on the clock (the source off
    // the queue by then), the clock wakes it; the step still writes, so it
    // sleeps again.
    for (int i = 0; i < 5 && clock_.WaitForPendingTimers(timers + 1); ++i) {
      ++waitsInStep;
      clock_.Advance(50000);
    }
    // Five wakes in the loop and this last sleep make the 6 expected below. The deletion is left
    // asleep here, and the loop after RunAll advances the clock until it is through.
    if (clock_.WaitForPendingTimers(timers + 1)) ++waitsInStep;
    // A wait of zero asks for the state without blocking; waiting here for the deletion to end
    // would leave both threads waiting for each other.
    deletedInStep = deletion.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    return 0;
  };
  Messages messages;
  ASSERT_TRUE(source->Enqueue());
  // The one step the queue runs: the deletion took the source off it.
  executor_.RunAll();
  EXPECT_FALSE(deletedInStep) << "the files went while the step wrote them";
  EXPECT_EQ(waitsInStep, 6) << "the deletion waited on the clock through the step";
  while (deletion.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) clock_.Advance(50000);
  EXPECT_EQ(deletion.get(), 0x20070000);
  executor_.RunAll();
  EXPECT_EQ(stream->reads.load(), 1);
  EXPECT_FALSE(source->IsFinished(false));
  EXPECT_TRUE(Files().empty());
  EXPECT_FALSE(Pooled(key));
  std::u16string recorded;
  EXPECT_LT(JQ::CreateMediaCacheDatabase()->FindCacheFile(kMedia, sourceGuid_, 0, u"cfa48000", &recorded), 0)
      << yulcore::ToUTF8(recorded);
  // The given-up run says it ended (the deletion may say so too).
  const std::vector<std::string> said = messages.Take();
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.front(), "started");
  EXPECT_NE(std::find(said.begin(), said.end(), "finished"), said.end());
  stream->onRead = nullptr;
  source.Reset();
  EXPECT_TRUE(Files().empty());
}

// A read that answers without writing anything (the importer has nothing
// there) is silence in the file, not the block read before it again.
TEST_F(ConformedAudioSourceFileTest, AReadThatWritesNothingIsSilence) {
  auto stream = RawAudioStream::Make({std::vector<float>(3 * kBlock, 0.25f)}, k48k);
  // The second read answers 1 and leaves the buffer as it was. The rest of the input is 0.25, so a
  // block repeated from the first read would show as 0.25 where 0 is expected.
  stream->onRead = [](int n) { return n == 2 ? 1 : 0; };
  auto source = Make(stream, k48k);
  ASSERT_EQ(source->RunToCompletion({}, KWB::ImmutableString()), 0);
  const std::vector<std::uint8_t> bytes = kelvra::testkit::ReadBytes(U8(source->GetFilePath()));
  ASSERT_EQ(bytes.size(), 4ull * kBlock * 4);
  for (std::uint32_t block = 0; block < 3; ++block) {
    float sample;
    std::memcpy(&sample, bytes.data() + 4 * (block * kBlock + 100), 4);
    EXPECT_EQ(sample, block == 1 ? 0.0f : 0.25f) << "block " << block;
  }
}

// The sound the killed child and its parent conform.
std::vector<std::vector<float>> KilledSound() {
  // Computed the same way in both processes, so that the parent can tell what a whole file must
  // hold without any audio being handed over. The two channels differ, which would show them
  // swapped.
  std::vector<std::vector<float>> planes(2, std::vector<float>(200000));
  for (std::size_t i = 0; i < planes[0].size(); ++i) {
    planes[0][i] = std::sin(static_cast<float>(i) * 0.003f) * 0.7f;
    planes[1][i] = static_cast<float>(i % 977) / 977.0f - 0.5f;
  }
  return planes;
}
constexpr const char* kKilledFolder = "KELVRA_CONFORM_KILLED_FOLDER";

// The child: conforms until its third read, then waits to be killed.
TEST(ConformedAudioSourceFileChild, DISABLED_ConformsUntilKilled) {
  const char* folder = std::getenv(kKilledFolder);
  ASSERT_NE(folder, nullptr);
  ASSERT_EQ(JQ::Initialize(), 0);
  JQ::GetBackend()->GetPreferences()->SetFolder(JQ::kPrefsFolder_MediaCache, yulcore::ToUTF16(folder), false);
  auto stream = RawAudioStream::Make(KilledSound(), k48k);
  stream->onRead = [](int n) {
    std::printf("read %d\n", n);
    // Output to a pipe is buffered, and a killed child flushes nothing, so each line has to be
    // pushed out for the parent to see it.
    std::fflush(stdout);
    // pause returns after a handled signal, hence the loop: the third read must never go on.
    for (; n >= 3;) ::pause();
    return 0;
  };
  auto source = ConformedAudioSourceFile::Create(KWB::InterfaceRef<KZ::IAudioSource>(stream.Get()),
                                                 YW::BinaryData(), k48k, u"/media/take 3.wav", kSource,
                                                 kMedia, u"/media/take 3.wav", 0, kSourceStation);
  void* face = nullptr;
  source->QueryInterface(KZ::kIID_IAudioSourceFile, &face);
  static_cast<KZ::IAudioSourceFile*>(face)->RunToCompletion({}, KWB::ImmutableString());
}

TEST_F(ConformedAudioSourceFileTest, FilesOfARunKilledMidwayAreRejectedAndConformedAgain) {
  // The kill comes once "read 3" is seen, with two of the four blocks read and the pair on disk
  // incomplete.
  ASSERT_TRUE(kelvra::testkit::RunChildUntilKilled(
      "ConformedAudioSourceFileChild.DISABLED_ConformsUntilKilled", {{kKilledFolder, folder_}},
      [](const std::string& line) { return line.rfind("read 3", 0) == 0; }));
  const std::u16string left = yulcore::ToUTF16(folder_ + "/take 3 48000.cfa");
  ASSERT_EQ(Files().size(), 2u) << "the killed run's pair";
  auto planes = KilledSound();
  auto stream = RawAudioStream::Make(planes, k48k);
  // The path of the broken pair is given outright, so the refusal below comes from the state of
  // the files and not from a failed lookup.
  auto source = Make(stream, k48k, u"/media/take 3.wav", left);
  EXPECT_FALSE(source->IsFinished(false)) << "an incomplete pair is never taken";
  // The old pair still holds its name, so the new one gets " (2)".
  EXPECT_EQ(U8(source->GetFilePath()), folder_ + "/take 3 48000 (2).cfa");
  EXPECT_EQ(source->RunToCompletion({}, KWB::ImmutableString()), 0);
  const std::vector<std::uint8_t> cfa = kelvra::testkit::ReadBytes(U8(source->GetFilePath()));
  ASSERT_EQ(cfa.size(), 4ull * 2 * kBlock * 4);
  // Starting from zeros, the expected image also covers the padding: the last block has 200000 -
  // 196608 = 3392 frames of sound.
  std::vector<std::uint8_t> clean(cfa.size(), 0);
  for (std::uint32_t b = 0; b < 4; ++b)
    for (std::uint32_t c = 0; c < 2; ++c)
      for (std::uint32_t i = 0; i < kBlock; ++i) {
        const std::size_t f = std::size_t{b} * kBlock + i;
        if (f < planes[c].size())
          std::memcpy(clean.data() + (std::size_t{b} * 2 + c) * kBlock * 4 + 4 * i, &planes[c][f], 4);
      }
  EXPECT_TRUE(cfa == clean) << "the bytes of a clean run";
}

}  // namespace
