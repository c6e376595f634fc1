/*
 * Runs a stream and its sources against a scripted plug-in. A test first sets the harness's
 * answers, then opens the stream, then judges the codes the clip received, the calls the plug-in
 * saw and the sources that came of it. The first open goes through OpenForClip, which gives the
 * stream its clip; Open widens the flags afterwards and is refused before that. Completions run
 * inline, wait for runHeld, or arrive on a thread that joinThreads waits for, so the order of
 * scripting, calling and releasing decides what a test shows.
 */
#include <gtest/gtest.h>

#include <memory>

#include "AsyncOperationManager.h"
#include "Importer/MediaSDKStream.h"
#include "MediaImporterHarness.h"
#include "Pictline/PixelFormatMaps.h"
#include "Stackroot/testing/TestingCounted.h"
#include "Tapewell/Source.h"

namespace {

using ingesthub::MediaSDKSource;
using ingesthub::MediaSDKStream;
using ingesthub_test::MediaHarness;

// These literals do not fit a signed 32-bit integer, so they are cast from unsigned and come out
// negative, ready to compare with the codes the stream returns. kBusy answers an open while
// another is pending and also one after a failed first open.
constexpr std::int32_t kBusy = static_cast<std::int32_t>(0xA00704B2u);
constexpr std::int32_t kNeverOpened = static_cast<std::int32_t>(0xA00704B3u);
constexpr std::int32_t kCancelled = static_cast<std::int32_t>(0xA00704B1u);
constexpr std::int32_t kFailed = static_cast<std::int32_t>(0xA00F0001u);

// A clip that opens its streams and notes how each open ended.
class RecordingClip final : public ingesthub::IMediaStreamClip {
 public:
  JQ_TESTING_COUNTED
  void* Face(const com::GUID&) { return nullptr; }
  MediaImporterClipRecord GetClipRecord() override { return record; }
  void OnStreamOpened(MediaSDKStream*, std::int32_t code) override { codes.push_back(code); }

  // The stream passes this record on to the plug-in when it opens, so a test must change it before
  // OpenForClip.
  MediaImporterClipRecord record{};
  // One entry per finished open: an empty list means the clip was never told, and a completion
  // counted twice would show as a second entry.
  std::vector<std::int32_t> codes;
};

KWB::InterfaceRef<ingesthub::IMediaStreamClip> AsClip(const KWB::InterfaceRef<RecordingClip>& clip) {
  return KWB::InterfaceRef<ingesthub::IMediaStreamClip>(clip.Get());
}

// A stream of the harness whose sources are named as the test says.
class MediaSDKStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_.Script();
    module_ = ingesthub::MediaImporterModule::Create();
    module_->SetPlugin(KWB::InterfaceRef<KWB::KWBUnknown>(harness_.plugin.Get()));
    clip_ = KWB::InterfaceRef<RecordingClip>(new RecordingClip);
  }
  // Runs before the fixture's members are destroyed, so a completion still on a harness thread
  // does not meet a harness or clip that has gone.
  void TearDown() override { harness_.joinThreads(); }

  // The type alone separates the streams: those made for video are named "Audio 1" too, and the
  // frame tests must pass the video type.
  std::unique_ptr<MediaSDKStream> MakeStream(const com::GUID& type = YW::kMediaType_Audio) {
    auto stream = std::make_unique<MediaSDKStream>();
    stream->Init("Audio 1", type, module_);
    return stream;
  }
  // The stream's open answers with `flags` open and these sources, each
  // source's open succeeding at once.
  void AnswerStreamOpen(std::int32_t selector, std::int32_t flags, const std::vector<std::string>& names,
                        std::int32_t mode = kHarnessMIComplete_Inline) {
    MediaImporterStreamRecord record{};
    record.streamFlags = flags;
    record.sourceCount = static_cast<std::int32_t>(names.size());
    record.timing.hasRate = 1;
    // With a rate value of 1 this is a time base of 48000 units per second, which the sources get
    // too; the frame time test relies on it.
    record.timing.timeScale = 48000;
    record.timing.rateValue = 1;
    std::int32_t audio[4] = {5, 1, 2, 0};  // float, stereo
    std::memcpy(record.audio, audio, sizeof audio);
    // Only the stream's own completion follows `mode`. The sources below finish inline, so with a
    // held stream open nothing happens until runHeld, and then the whole chain runs at once.
    harness_.Complete(selector, mode, 0, record);
    // The descriptions are handed out in the order queued, so the order of `names` becomes the
    // order of the stream's sources.
    for (const std::string& name : names)
      harness_.QueueText(kMediaImporterSelector_GetSourceDescription, 2, 4, name);
    MediaImporterSourceRecord source{};
    source.timing = record.timing;
    std::memcpy(source.audio, audio, sizeof audio);
    harness_.Complete(kMediaImporterSelector_OpenSource, kHarnessMIComplete_Inline, 0, source);
  }
  std::vector<std::string> SourceNames(MediaSDKStream& stream) {
    std::vector<std::string> names;
    for (MediaSDKSource* source : stream.Sources()) names.push_back(source->GetName());
    return names;
  }

  // Held as the library's start holds it: registrations outlive their owners.
  KWB::InterfaceRef<ingesthub::AsyncOperationManager> manager_ = ingesthub::AsyncOperationManager::Instance();
  // Members are destroyed in reverse order: the clip and the module go first, then the harness
  // whose plug-in the module was given, and the manager last.
  MediaHarness harness_;
  KWB::InterfaceRef<ingesthub::MediaImporterModule> module_;
  KWB::InterfaceRef<RecordingClip> clip_;
};

TEST_F(MediaSDKStreamTest, FirstOpenForTheClipCarriesItsFlagsAndOpensEverySource) {
  auto stream = MakeStream();
  clip_->record.streamFlags = 0x55;
  clip_->record.streamCount = 1;
  AnswerStreamOpen(kMediaImporterSelector_OpenStream, 0x55, {"left", "right"});
  // A stream without a clip refuses Open, and the refusal leaves it fit for the OpenForClip that
  // follows.
  EXPECT_EQ(stream->Open(2, {}, nullptr), kNeverOpened);
  ASSERT_EQ(stream->OpenForClip(ingesthub::PluginToHostStreamFlags(0x55), AsClip(clip_)), 0);
  EXPECT_EQ(clip_->codes, (std::vector<std::int32_t>{0}));
  const auto open = MediaHarness::Param2<MediaImporterStreamOpenRecord>(harness_.Calls(40).at(0));
  // The unary plus gives the macro a copy of the field; the macro binds references, which a field
  // of a packed record could not supply.
  EXPECT_EQ(+open.streamFlags, 0x55);
  EXPECT_EQ(+MediaHarness::Param1<MediaImporterClipRecord>(harness_.Calls(40).at(0)).streamFlags, 0x55);
  EXPECT_EQ(SourceNames(*stream), (std::vector<std::string>{"left", "right"}));
  for (MediaSDKSource* source : stream->Sources()) EXPECT_TRUE(source->IsOpened());
  const auto info = stream->GetSourceInfo();
  EXPECT_TRUE(info.valid);
  EXPECT_EQ(info.count, 2u);
  // With two sources the valid indexes are 0 and 1, so index 2 gives an empty reference.
  EXPECT_FALSE(stream->GetSource(2, {}));
  EXPECT_TRUE(stream->GetSource(1, {}));
  // The sources' open records carry the stream's flags and record.
  const auto sourceOpen = MediaHarness::Param1<MediaImporterSourceOpenRecord>(harness_.Calls(60).at(1));
  EXPECT_EQ(+sourceOpen.streamFlags, 0x55);
  EXPECT_EQ(+sourceOpen.stream.sourceCount, 2);
}

TEST_F(MediaSDKStreamTest, FlagsOpenAlreadyCompleteAtOnceWithNothingSent) {
  auto stream = MakeStream();
  AnswerStreamOpen(kMediaImporterSelector_OpenStream, 0x3, {"a"});
  ASSERT_EQ(stream->OpenForClip(ingesthub::PluginToHostStreamFlags(0x3), AsClip(clip_)), 0);
  const std::int32_t calls = harness_.callCount();
  std::vector<std::int32_t> codes;
  // A marker value: since no operation is started, Open must leave the id as it was, and a caller
  // has nothing to cancel.
  std::int64_t id = -7;
  // 0x1 is contained in the open 0x3, so the handler runs with 0 and the plug-in is not called.
  EXPECT_EQ(stream->Open(
                ingesthub::PluginToHostStreamFlags(0x1), [&](std::int32_t c) { codes.push_back(c); }, &id),
            0);
  EXPECT_EQ(codes, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(id, -7);
  EXPECT_EQ(harness_.callCount(), calls);
}

TEST_F(MediaSDKStreamTest, ReopenKeepsSameNamedSourcesAndClosesTheOthers) {
  auto stream = MakeStream();
  AnswerStreamOpen(kMediaImporterSelector_OpenStream, 0x1, {"keep", "drop"});
  ASSERT_EQ(stream->OpenForClip(2, AsClip(clip_)), 0);
  MediaSDKSource* kept = stream->Sources().at(0);
  // "keep" moves from index 0 to index 1 here, so finding the same pointer there later proves that
  // sources are matched by name and not by position.
  AnswerStreamOpen(kMediaImporterSelector_ExtendStreamOpen, 0x3, {"new", "keep"});
  std::vector<std::int32_t> codes;
  std::int64_t id = 0;
  ASSERT_EQ(stream->Open(
                4, [&](std::int32_t c) { codes.push_back(c); }, &id),
            0);
  EXPECT_EQ(codes, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(SourceNames(*stream), (std::vector<std::string>{"new", "keep"}));
  EXPECT_EQ(stream->Sources().at(1), kept);
  // Three source opens in all ("keep", "drop", "new"); "drop" was closed.
  EXPECT_EQ(harness_.Calls(kMediaImporterSelector_OpenSource).size(), 3u);
  EXPECT_EQ(harness_.Calls(kMediaImporterSelector_CloseSource).size(), 1u);
  const auto open = MediaHarness::Param2<MediaImporterStreamOpenRecord>(harness_.Calls(45).at(0));
  // The extending call carries the whole set, 0x3, including the 0x1 already open, not just what
  // is being added.
  EXPECT_EQ(+open.streamFlags, 0x3);
}

TEST_F(MediaSDKStreamTest, ZeroSourcesCompleteWithTheMappedResultAndAFailedOpenRefusesMore) {
  for (auto [result, code] : {std::pair<std::int32_t, std::uint32_t>{0, 0u}, {-3, 0xA00704B0u}}) {
    SCOPED_TRACE(result);
    auto stream = MakeStream();
    auto clip = KWB::InterfaceRef<RecordingClip>(new RecordingClip);
    MediaImporterStreamRecord record{};
    // The zeroed record has a source count of 0, so there are no source opens to wait for and the
    // stream's own result decides the code.
    harness_.Complete(kMediaImporterSelector_OpenStream, kHarnessMIComplete_Inline, result, record);
    // The call itself succeeds in both rounds; the plug-in's -3 reaches only the clip, as
    // 0xA00704B0.
    ASSERT_EQ(stream->OpenForClip(2, AsClip(clip)), 0);
    EXPECT_EQ(clip->codes, (std::vector<std::int32_t>{static_cast<std::int32_t>(code)}));
    if (result != 0) {
      EXPECT_EQ(stream->OpenForClip(2, AsClip(clip)), kBusy);
    }
  }
}

TEST_F(MediaSDKStreamTest, ASecondOpenWhilePendingIsRefusedWithoutThePlugin) {
  auto stream = MakeStream();
  AnswerStreamOpen(kMediaImporterSelector_OpenStream, 0x1, {"a"}, kHarnessMIComplete_Held);
  ASSERT_EQ(stream->OpenForClip(2, AsClip(clip_)), 0);
  const std::int32_t calls = harness_.callCount();
  EXPECT_EQ(stream->OpenForClip(2, AsClip(clip_)), kBusy);
  EXPECT_EQ(harness_.callCount(), calls);
  // One held completion is enough: it opens the source inline and then tells the clip. The refused
  // open added no code of its own.
  EXPECT_EQ(harness_.runHeld(), 1);
  EXPECT_EQ(clip_->codes, (std::vector<std::int32_t>{0}));
}

TEST_F(MediaSDKStreamTest, AFailedOpenCallLeavesNoOperationBehind) {
  auto stream = MakeStream();
  AnswerStreamOpen(kMediaImporterSelector_OpenStream, 0x1, {"a"});
  ASSERT_EQ(stream->OpenForClip(2, AsClip(clip_)), 0);
  // Here the call fails, not its completion, so the error comes back from Open directly and the
  // handler must stay unused.
  harness_.setAnswer(kMediaImporterSelector_ExtendStreamOpen, -1);
  std::int64_t id = 0;
  bool called = false;
  EXPECT_EQ(stream->Open(
                8, [&](std::int32_t) { called = true; }, &id),
            kFailed);
  EXPECT_FALSE(called);
  EXPECT_FALSE(ingesthub::AsyncOperationManager::Instance()->FindOperation(id));
  harness_.setAnswer(kMediaImporterSelector_ExtendStreamOpen,
                     0);  // the callback was cleared: Open works again
  // Only the return value is judged: a callback left over from the failed call would make this
  // kBusy.
  EXPECT_EQ(stream->Open(
                8, [&](std::int32_t) { called = true; }, &id),
            0);
}

// Completions that come after their stream or source went are ignored, on
// the plug-in's thread and late, doubled too.
TEST_F(MediaSDKStreamTest, LateAndDoubledCompletionsAfterDestructionAreIgnored) {
  {
    auto stream = MakeStream();
    AnswerStreamOpen(kMediaImporterSelector_OpenStream, 0x1, {"a"}, kHarnessMIComplete_Held);
    // The 1 doubles the completion, which is why runHeld delivers two for a single open.
    harness_.setCompletion(kMediaImporterSelector_OpenStream, kHarnessMIComplete_Held, 0, 1, nullptr, 0);
    ASSERT_EQ(stream->OpenForClip(2, AsClip(clip_)), 0);
  }
  EXPECT_EQ(harness_.runHeld(), 2);
  EXPECT_TRUE(clip_->codes.empty());
  // A source whose completion is held, destroyed with its stream.
  {
    auto stream = MakeStream();
    AnswerStreamOpen(kMediaImporterSelector_OpenStream, 0x1, {"a", "b"});
    MediaImporterSourceRecord source{};
    harness_.Complete(kMediaImporterSelector_OpenSource, kHarnessMIComplete_Thread, 0, source, true);
    ASSERT_EQ(stream->OpenForClip(2, AsClip(clip_)), 0);
  }
  // The list of codes has no lock, so the threads must be finished before it is read.
  harness_.joinThreads();
  // The stream went before it was told anything it could keep.
  EXPECT_LE(clip_->codes.size(), 1u);
}

TEST_F(MediaSDKStreamTest, TwoRequestsForOneFrameShareOnePluginRequest) {
  auto stream = MakeStream(YW::kMediaType_Video);
  AnswerStreamOpen(kMediaImporterSelector_OpenStream, 0x1, {"v"});
  ASSERT_EQ(stream->OpenForClip(2, AsClip(clip_)), 0);
  MediaSDKSource* source = stream->Sources().at(0);
  MediaImporterFrameRequestRecord answer{};
  std::strcpy(answer.frameID, "0A1B2C3D-0000-4000-8000-000000000001");
  answer.pixelFormat =
      static_cast<std::int32_t>(PQ::JQToSDKPixelFormat(yulmediatypes::kPixelFormat_BGRA_4444_8u));
  struct Seen {
    std::int64_t id;
    YW::VideoFrameRef frame;
    std::int32_t code;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The second round counts calls from zero and reads the first of them by index, so the earlier
    // round's calls must be cleared before anything is scripted.
    harness_.reset();
    // Both reads ask the plug-in for the frame's id, so two answers are queued. They carry the
    // same id, and that is what lets the second read join the first one's request.
    for (int i = 0; i < 2; ++i) harness_.queuePatch(80, 2, 0, &answer, 45);
    harness_.setCompletion(kMediaImporterSelector_RequestFrame, kHarnessMIComplete_Held, 0, 0, nullptr, 0);
    std::vector<Seen> seen;
    auto handler = [&](std::int64_t id, KWB::InterfaceRef<YW::IVideoFrame> frame, yulcore::utility::Guid,
                       std::int32_t code) {
      seen.push_back({id, frame, code});
    };
    std::int64_t first = 0, second = 0;
    ASSERT_EQ(source->ReadFrame({10, 25}, {64, 32}, {1, 1}, handler, {}, &first), 0);
    ASSERT_EQ(source->ReadFrame({10, 25}, {64, 32}, {1, 1}, handler, {}, &second), 0);
    EXPECT_NE(first, second);
    ASSERT_EQ(harness_.Calls(kMediaImporterSelector_RequestFrame).size(), 1u);
    EXPECT_NE(+MediaHarness::Param2<MediaImporterFrameRequestRecord>(harness_.Calls(81).at(0)).cpix, nullptr);
    if (round == 0) {
      EXPECT_EQ(harness_.runHeld(), 1);
      ASSERT_EQ(seen.size(), 2u);
      EXPECT_EQ(seen[0].code, 0);
      EXPECT_EQ(seen[1].code, 0);
      ASSERT_TRUE(seen[0].frame);
      // Both handlers receive the same frame object, not copies, so a change made through one
      // reference would be seen through the other.
      EXPECT_EQ(seen[0].frame.Get(), seen[1].frame.Get());
    } else {
      // Cancelling the first cancels both; the second is not pending then.
      EXPECT_EQ(source->CancelFrameRead(first), 0);
      ASSERT_EQ(seen.size(), 2u);
      EXPECT_EQ(seen[0].code, kCancelled);
      EXPECT_EQ(seen[1].code, kCancelled);
      // The second read already got its cancelled code through the first, so nothing is pending
      // under its id and the plug-in gets no second cancel.
      EXPECT_EQ(source->CancelFrameRead(second), kCancelled);
      EXPECT_EQ(harness_.Calls(kMediaImporterSelector_CancelFrame).size(), 1u);
      EXPECT_EQ(harness_.runHeld(), 1);  // the plug-in's late answer finds nobody
      EXPECT_EQ(seen.size(), 2u);
    }
  }
}

TEST_F(MediaSDKStreamTest, FrameRequestTimeInTheSourcesTimeBaseAndIDTextsWithinTheirField) {
  auto stream = MakeStream(YW::kMediaType_Video);
  AnswerStreamOpen(kMediaImporterSelector_OpenStream, 0x1, {"v"});
  ASSERT_EQ(stream->OpenForClip(2, AsClip(clip_)), 0);
  MediaSDKSource* source = stream->Sources().at(0);
  // 37 bytes of id text without a zero: the text ends with the field.
  MediaImporterFrameRequestRecord answer{};
  // A Guid's text has 36 characters, so the 37 bytes copied are the whole text and one X, leaving
  // no room for a closing zero.
  std::memcpy(answer.frameID, "0A1B2C3D-0000-4000-8000-000000000002XXXXXXXX", 37);
  harness_.queuePatch(80, 2, 0, &answer, 37);
  yulcore::utility::Guid id;
  EXPECT_EQ(source->GetFrameID({3, 25}, {64, 32}, {1, 1}, &id), 0);
  EXPECT_EQ(id, yulcore::utility::Guid());  // 37 characters, no zero: no Guid, nothing read past
  const auto request = MediaHarness::Param2<MediaImporterFrameRequestRecord>(harness_.Calls(80).at(0));
  // Time 3/25 s in units of 1/48000 s is 3 * 48000 / 25 = 5760.
  EXPECT_EQ(+request.timeValue, 3 * 48000 / 25);
  EXPECT_EQ(+request.timeScale, 48000);
  EXPECT_EQ(+request.width, 64);
  EXPECT_EQ(+request.aspectDenominator, 1);
}

TEST_F(MediaSDKStreamTest, ASuccessWithoutAFrameIsAFailure) {
  auto stream = MakeStream(YW::kMediaType_Video);
  AnswerStreamOpen(kMediaImporterSelector_OpenStream, 0x1, {"v"});
  ASSERT_EQ(stream->OpenForClip(2, AsClip(clip_)), 0);
  MediaImporterFrameRequestRecord answer{};
  std::strcpy(answer.frameID, "0A1B2C3D-0000-4000-8000-000000000003");
  answer.pluginBuffer = 1;  // the plug-in was to bring the frame, and brings none
  harness_.queuePatch(80, 2, 0, &answer, 45);
  harness_.setCompletion(kMediaImporterSelector_RequestFrame, kHarnessMIComplete_Inline, 0, 0, nullptr, 0);
  // Both start at values the checks below reject, so a handler that never ran would fail the test.
  std::int32_t code = 1;
  bool empty = false;
  std::int64_t id = 0;
  // ReadFrame returns 0 because the request was accepted; the missing frame is reported only
  // through the handler's code.
  ASSERT_EQ(stream->Sources().at(0)->ReadFrame(
                {0, 25}, {64, 32}, {1, 1},
                [&](std::int64_t, KWB::InterfaceRef<YW::IVideoFrame> frame, yulcore::utility::Guid,
                    std::int32_t c) {
                  code = c;
                  empty = !frame;
                },
                {}, &id),
            0);
  EXPECT_EQ(code, kFailed);
  EXPECT_TRUE(empty);
}

TEST_F(MediaSDKStreamTest, AudioArrivesAsThePluginWroteIt) {
  auto stream = MakeStream();
  AnswerStreamOpen(kMediaImporterSelector_OpenStream, 0x1, {"a"});
  ASSERT_EQ(stream->OpenForClip(2, AsClip(clip_)), 0);
  MediaSDKSource* source = stream->Sources().at(0);
  harness_.setCompletion(kMediaImporterSelector_RequestAudio, kHarnessMIComplete_Thread, 0, 0, nullptr, 0);
  // The handler runs on a harness thread, so the flag it sets last is atomic. The samples are read
  // only after joinThreads.
  std::atomic<bool> done{false};
  KWB::ObjectPtr<ingesthub::IAudioMediaSource::AudioArray> got;
  std::int64_t id = 0;
  // Ticks in one sample at 48000 per second. Position 1000 * perSample must therefore reach the
  // plug-in as start 1000.
  const yulmediatypes::TickTime perSample = yulmediatypes::kTicksPerSecond / 48000;
  ASSERT_EQ(source->ReadAudio(
                1000 * perSample, 256,
                [&](std::int64_t, KWB::ObjectPtr<ingesthub::IAudioMediaSource::AudioArray> samples,
                    yulcore::utility::Guid, std::int32_t code) {
                  EXPECT_EQ(code, 0);
                  got = samples;
                  done = true;
                },
                {}, &id),
            0);
  harness_.joinThreads();
  ASSERT_TRUE(done);
  ASSERT_EQ(got->channels.size(), 2u);
  // The step of 51 visits samples 0, 51 and so on up to 255, the last one. Channel 1 is expected
  // 1.0 above channel 0, so swapped channels or a shifted start would show.
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 256; i += 51)
      EXPECT_FLOAT_EQ(got->channels[c][i], static_cast<float>(1000 + i) / 65536.0f + static_cast<float>(c));
  const auto request = MediaHarness::Param2<MediaImporterAudioRequestRecord>(harness_.Calls(91).at(0));
  EXPECT_EQ(+request.start, 1000);
  EXPECT_EQ(+request.sampleCount, 256);
  EXPECT_EQ(source->CancelAudioRead(id), kCancelled);  // finished
}

}  // namespace
