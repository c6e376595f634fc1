/*
 * Tests the shims that let the classic importer interfaces open files through a media importer
 * plug-in. A loaded module is wrapped in a module shim; creating media info opens the document,
 * its clip and the clip's streams and sources in the plug-in, and the media info then hands out
 * audio and video sources. The harness has to be given its answers before the open. Its
 * completions come inline, from a thread or not until they are released, and the timeouts for held
 * ones are driven by a manual clock.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "AsyncOperationManager.h"
#include "Importer/ImporterFactory.h"
#include "Importer/MediaImporterAudioStreamShim.h"
#include "Importer/MediaImporterMediaInfoShim.h"
#include "Importer/MediaImporterModule.h"
#include "Importer/MediaImporterModuleShim.h"
#include "Importer/MediaImporterVideoStreamShim.h"
#include "KWBFoundation/RegistryKey.h"
#include "MediaImporterHarness.h"
#include "Soundmill/AudioBuffer.h"
#include "Tapewell/Source.h"
#include "base/Clock.h"

namespace {

using ingesthub_test::MediaHarness;
using Pairs = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Interpretation values of a caller that asks for none.
struct NoInterpretation {
  yulmediatypes::FrameRate video = yulmediatypes::kFrameRate_Zero, audio = yulmediatypes::kFrameRate_Zero;
  YW::Rect rect{};
  yulmediatypes::PixelAspectRatio aspect{};
  QV::ImporterInterpretation Get() { return QV::ImporterInterpretation{video, audio, rect, aspect}; }
};

// Calls the shim itself, without the classic factory, so that the result seen is the shim's own.
std::int32_t CreateThroughShim(const KWB::InterfaceRef<QV::MediaImporterModuleShim>& shim,
                               const std::u16string& path,
                               KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>* info) {
  YW::BinaryData data;
  QV::ImporterOptions options;
  NoInterpretation none;
  return shim->CreateMediaInfo(info, path, 0, data, options, none.Get(), false, nullptr, true, true);
}

constexpr std::int32_t kFailed = static_cast<std::int32_t>(0xA00F0001u);
// These numbers name the stream kinds to the harness; the Guids below name the same two kinds to
// the classic interfaces.
constexpr std::int32_t kAudioKind = 1, kVideoKind = 2;
const yulcore::utility::Guid kAudio(YW::kMediaType_Audio), kVideo(YW::kMediaType_Video);

TEST(MediaImporterMediaInfoShim, StreamsArePairedInOrder) {
  struct Case {
    const char* kinds;
    Pairs pairs;
  };
  // Each pair holds an audio and a video stream index, with -1 for a missing one. A stream joins
  // the current pair if its kind is still lacking there, in either order; otherwise it starts a
  // new pair. In "AAV" the second audio finds its place taken, which leaves (0, -1) and gives (1,
  // 2).
  const Case cases[] = {
      {"AVAV", {{0, 1}, {2, 3}}},
      {"AAV", {{0, -1}, {1, 2}}},
      {"VVA", {{-1, 0}, {2, 1}}},
      {"A", {{0, -1}}},
      {"", {}},
      {"VAAV", {{1, 0}, {2, 3}}},
  };
  for (const Case& c : cases) {
    std::vector<bool> isAudio;
    for (const char* k = c.kinds; *k != 0; ++k) isAudio.push_back(*k == 'A');
    EXPECT_EQ(QV::MediaImporterMediaInfoShim::PairStreams(isAudio), c.pairs) << c.kinds;
  }
}

// A harness plug-in for one extension, loaded and ready in the media-importer
// factory; its shim reaches the classic importer factory.
class MediaImporterShims : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh extension for each test keeps modules that earlier tests filed in the shared
    // factories from matching this path.
    static int serial = 0;
    extension_ = "kvs" + std::to_string(serial++);
    // The tests do not create this file; the harness answers the opens.
    path_ = u"/media/card/A001." + yulcore::ToUTF16(extension_);
    harness_.Script();
    harness_.ScriptInit(1, extension_ + ";Shim clip");
    module_ = ingesthub::MediaImporterModule::Create();
    module_->SetPlugin(KWB::InterfaceRef<KWB::KWBUnknown>(harness_.plugin.Get()));
    KWB::RegistryKey key(registry::Hive::kCurrentUser, u"Software\\Kelvra\\MediaImporterShimsTest");
    std::uint8_t cacheable = 0;
    // Loads the plug-in, so that its priority and file types are known when ModuleReady files the
    // module.
    ASSERT_EQ(module_->SaveToPluginCache(key, &cacheable), 0);
    ingesthub::MediaImporterFactory::Instance()->ModuleReady(
        KWB::InterfaceRef<QV::IPluginModule>(module_.Get()));
  }
  // Completions may still be running on the harness's threads; they have to end before the
  // fixture's members go.
  void TearDown() override { harness_.joinThreads(); }

  // The document opens with one clip; the clip with streams of `kinds`,
  // each with one source of 48 kHz stereo float sound (and a 64 × 32
  // picture at 25 frames a second for the video streams' properties).
  void AnswerOpens(const std::vector<std::int32_t>& kinds, std::int32_t clipMode = kHarnessMIComplete_Inline,
                   std::int32_t documentMode = kHarnessMIComplete_Inline) {
    MediaImporterDocumentRecord document{1, 0};
    harness_.Complete(kMediaImporterSelector_OpenDocument, documentMode, 0, document);
    harness_.QueueText(kMediaImporterSelector_GetClipDescription, 2, 4, "clip0");
    MediaImporterClipRecord clip{0x01, static_cast<std::int32_t>(kinds.size()), 0};
    // Both clip answers follow clipMode, so holding back the clip's open holds back its extension
    // as well.
    harness_.Complete(kMediaImporterSelector_OpenClip, clipMode, 0, clip);
    harness_.Complete(kMediaImporterSelector_ExtendClipOpen, clipMode, 0, clip);
    harness_.QueueStreamDescriptions(kinds);
    MediaImporterStreamRecord stream{};
    stream.streamFlags = 0x01;
    stream.sourceCount = 1;
    stream.timing.hasRate = 1;
    // By default this is 48000 units a second and 480000 of them, so 10 s. The values are copied
    // here, so a test has to change rate_ and frames_ before it calls this method.
    stream.timing.timeScale = rate_;
    stream.timing.rateValue = 1;
    stream.timing.hasFrameCount = 1;
    stream.timing.frameCount = frames_;
    const std::int32_t audio[4] = {5, 1, 2, 0};  // float, stereo
    std::memcpy(stream.audio, audio, sizeof audio);
    // Sound and picture are both filled in whatever the stream's kind, so one record serves audio
    // and video streams alike.
    const std::int32_t picture[6] = {1, 64, 32, 0, 0, 0};
    std::memcpy(stream.video, picture, sizeof picture);
    harness_.Complete(kMediaImporterSelector_OpenStream, kHarnessMIComplete_Inline, 0, stream);
    // Descriptions are queued, one for the single source of each stream, while the completion of
    // OpenStream above is set once for them all.
    for (std::size_t i = 0; i < kinds.size(); ++i)
      harness_.QueueText(kMediaImporterSelector_GetSourceDescription, 2, 4, "source");
    MediaImporterSourceRecord source{};
    source.timing = stream.timing;
    std::memcpy(source.audio, audio, sizeof audio);
    std::memcpy(source.video, picture, sizeof picture);
    harness_.Complete(kMediaImporterSelector_OpenSource, kHarnessMIComplete_Inline, 0, source);
  }

  std::int32_t CreateThroughFactory(KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>* info) {
    YW::BinaryData data;
    QV::ImporterOptions options;
    // Starts at 7, so that the 0 expected after a success must have been written by the call.
    std::uint8_t outByte = 7;
    NoInterpretation none;
    const std::int32_t result = QV::ImporterFactory::Instance()->CreateMediaInfo(
        path_, none.Get(), false, &outByte, info, data, options, true);
    if (result >= 0) {
      EXPECT_EQ(outByte, 0);
    }
    return result;
  }

  // Held as the library's start holds them.
  KWB::InterfaceRef<ingesthub::AsyncOperationManager> manager_ = ingesthub::AsyncOperationManager::Instance();
  KWB::InterfaceRef<QV::ImporterFactory> importers_ = QV::ImporterFactory::Instance();
  // Without a held reference, the module filed in SetUp could go with the factory's last release.
  KWB::InterfaceRef<ingesthub::MediaImporterFactory> mediaImporters_ =
      ingesthub::MediaImporterFactory::Instance();
  std::string extension_;
  std::u16string path_;
  // Every stream's and source's timing: frames (or samples) a second, and
  // how many.
  std::int64_t rate_ = 48000, frames_ = 480000;
  MediaHarness harness_;
  KWB::InterfaceRef<ingesthub::MediaImporterModule> module_;
};

TEST_F(MediaImporterShims, TheModuleShimOffersThePluginsTypesAndNeverEveryFile) {
  auto shim = QV::MediaImporterModuleShim::Create();
  // A shim without a module throws rather than giving a default priority.
  EXPECT_THROW(shim->GetPriority(), KWB::NullInterfaceException);
  shim->SetModule(module_);
  std::vector<QV::FileDesc> formats;
  shim->GetSupportedFileTypes(&formats);
  ASSERT_EQ(formats.size(), 1u);
  EXPECT_EQ(formats[0].filter, u"*." + yulcore::ToUTF16(extension_));
  EXPECT_EQ(formats[0].displayName, u"Shim clip");
  EXPECT_EQ(formats[0].flags, 12u);
  EXPECT_EQ(static_cast<std::uint32_t>(formats[0].fileType) & 0xFFFF0000u, 0xFFFF0000u);
  // Every call numbers its types anew.
  shim->GetSupportedFileTypes(&formats);
  // The second call appended to the list, so index 1 is the same type under a new number.
  EXPECT_NE(formats[1].fileType, formats[0].fileType);
  EXPECT_TRUE(shim->CheckPriority(1));
  EXPECT_NE(QV::MediaImporterModuleShim::Create()->GetImporterID(), shim->GetImporterID());

  EXPECT_TRUE(QV::AddMediaImporterModuleToImporterFactory(module_));
  std::vector<KWB::InterfaceRef<QV::IMediaModule>> modules;
  QV::ImporterFactory::Instance()->GetModulesForPath(&modules, path_);
  ASSERT_EQ(modules.size(), 1u);
  void* implementation = nullptr;
  ASSERT_EQ(modules[0]->QueryInterface(QV::kIID_MediaImporterImplementation, &implementation), 0);
  // Gives back the reference that QueryInterface added; modules[0] keeps its own.
  modules[0]->Release();

  // A plug-in without a file-type list stands for all files: its shim would
  // be asked to open every file of every extension, so none is made.
  MediaHarness all;
  all.Script();
  // An empty text becomes the single "*" pair, for which the call below answers false.
  all.ScriptInit(1, "");
  auto everything = ingesthub::MediaImporterModule::Create();
  everything->SetPlugin(KWB::InterfaceRef<KWB::KWBUnknown>(all.plugin.Get()));
  KWB::RegistryKey key(registry::Hive::kCurrentUser, u"Software\\Kelvra\\MediaImporterShimsTest");
  std::uint8_t cacheable = 0;
  ASSERT_EQ(everything->SaveToPluginCache(key, &cacheable), 0);
  EXPECT_FALSE(QV::AddMediaImporterModuleToImporterFactory(everything));
  modules.clear();
  QV::ImporterFactory::Instance()->GetModulesForPath(&modules, u"/media/other.mov");
  for (const auto& module : modules) EXPECT_NE(module->GetTitle(), everything->GetTitle());
}

// The classic factory opens the file through the shim: the clip's streams
// A V A V make two files (0, 1), (2, 3), the audio shim plays the plug-in's
// samples, the video shim tells the picture.
TEST_F(MediaImporterShims, TheClassicFactoryOpensTheClipAndItsAudioPlays) {
  ASSERT_TRUE(QV::AddMediaImporterModuleToImporterFactory(module_));
  // Streams 0 and 2 are sound, 1 and 3 are pictures. GetSource below takes these overall indices,
  // not a count within one kind.
  AnswerOpens({kAudioKind, kVideoKind, kAudioKind, kVideoKind});
  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info;
  ASSERT_EQ(CreateThroughFactory(&info), 0);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetMediaPath(), path_);
  EXPECT_EQ(info->GetImplementationID(), yulcore::utility::Guid(QV::kIID_MediaImporterImplementation));
  EXPECT_EQ(info->GetStreamCount(kAudio), 2);
  EXPECT_EQ(info->GetStreamCount(yulcore::utility::Guid(JQ::kMediaType_Video)), 2);
  ASSERT_EQ(info->GetStreamFileCount(), 2);
  Pairs pairs;
  // Goes one past the two files, and 99 shows whether the outputs were touched.
  for (std::int32_t file = 0; file < 3; ++file) {
    std::int32_t audio = 99, video = 99;
    info->GetStreamIndices(file, &audio, &video);
    pairs.emplace_back(audio, video);
  }
  // Out of range: untouched.
  EXPECT_EQ(pairs, (Pairs{{0, 1}, {2, 3}, {99, 99}}));

  KWB::InterfaceRef<KWB::KWBUnknown> source;
  // Success here is a positive code rather than 0, so it is compared exactly.
  ASSERT_EQ(info->GetSource(kAudio, 2, {}, yulmediatypes::FrameRate(48000, 1), u"", source), 0x20070000);
  void* face = nullptr;
  ASSERT_EQ(source->QueryInterface(KZ::kIID_IAudioSource, &face), 0);
  // QueryInterface handed over a reference, which Adopt takes up, so no Release follows.
  auto audio = KWB::InterfaceRef<KZ::IAudioSource>::Adopt(static_cast<KZ::IAudioSource*>(face));
  EXPECT_EQ(audio->GetSampleRate(), yulmediatypes::FrameRate(48000, 1));
  EXPECT_EQ(audio->GetChannelType(), YW::kAudioChannelType_Stereo);
  EXPECT_EQ(static_cast<YW::ISource*>(source.Get())->GetDuration(), 10 * yulmediatypes::kTicksPerSecond);

  // From here on audio is completed on another thread, so GetAudio has to wait for it before it
  // returns.
  harness_.setCompletion(kMediaImporterSelector_RequestAudio, kHarnessMIComplete_Thread, 0, 0, nullptr, 0);
  const yulmediatypes::TickTime perSample = yulmediatypes::kTicksPerSecond / 48000;
  KZ::AudioBuffer buffer(16, true);
  ASSERT_TRUE(buffer.Init(2, 300));
  // Asks for sample 1000 by its time. The harness's sound is a ramp, the sample number / 65536
  // plus the channel number: sample 1037 on channel 1 is 1037 / 65536 + 1, which a float holds
  // exactly.
  ASSERT_EQ(audio->GetAudio({}, buffer, 1000 * perSample, false), 0);
  for (std::uint32_t c = 0; c < 2; ++c)
    for (std::uint32_t i = 0; i < 300; i += 37)
      ASSERT_FLOAT_EQ(buffer.GetChannel(c)[i],
                      static_cast<float>(1000 + i) / 65536.0f + static_cast<float>(c));
  // Read in sequence: from 0 on a restart, then on from where it ended.
  void* sequential = nullptr;
  ASSERT_EQ(source->QueryInterface(KZ::kIID_ISequentialAudioSource, &sequential), 0);
  auto next = KWB::InterfaceRef<KZ::ISequentialAudioSource>::Adopt(
      static_cast<KZ::ISequentialAudioSource*>(sequential));
  ASSERT_EQ(next->GetNextAudio({}, buffer, true), 0);
  EXPECT_FLOAT_EQ(buffer.GetChannel(0)[0], 0.0f);
  // The restart took the buffer's 300 samples, so this read goes on at sample 300.
  ASSERT_EQ(next->GetNextAudio({}, buffer, false), 0);
  EXPECT_FLOAT_EQ(buffer.GetChannel(0)[0], 300.0f / 65536.0f);
  const auto requests = harness_.Calls(kMediaImporterSelector_RequestAudio);
  ASSERT_EQ(requests.size(), 3u);
  // The first two requests are the read at 1000 and the restart at 0. Unary plus passes the
  // field's value, so that the macro binds no reference into the record.
  EXPECT_EQ(+MediaHarness::Param2<MediaImporterAudioRequestRecord>(requests[2]).start, 300);

  KWB::InterfaceRef<KWB::KWBUnknown> picture;
  ASSERT_EQ(info->GetSource(kVideo, 1, {}, yulmediatypes::kFrameRate_Zero, u"", picture), 0x20070000);
  face = nullptr;
  ASSERT_EQ(picture->QueryInterface(JQ::Deprecated::kIID_IVideoSource, &face), 0);
  auto video = KWB::InterfaceRef<JQ::Deprecated::IVideoSource>::Adopt(
      static_cast<JQ::Deprecated::IVideoSource*>(face));
  EXPECT_EQ(video->GetFrameBounds(), (JQ::FrameRect{0, 0, 64, 32}));
  // The shim describes the picture but gives no frames, so this fails even for time 0.
  EXPECT_EQ(video->GetFrame(0, {}, 0, 0, {}, {}, 0, false, false, false, false, 1.0), kFailed);
  std::vector<yulmediatypes::PixelFormat> formats;
  video->GetStandardPixelFormats(formats);
  EXPECT_EQ(formats, std::vector<yulmediatypes::PixelFormat>{YW::kPixelFormat_BGRA_4444_8u});
  // The video call above took a zero rate, but this audio call with one throws.
  EXPECT_THROW(info->GetSource(kAudio, 0, {}, yulmediatypes::kFrameRate_Zero, u"", source), std::exception);
}

// A failed read leaves silence and says so; a read the plug-in never
// completes ends after 10 s on the process clock, cancelled.
TEST_F(MediaImporterShims, AFailedOrLostAudioReadGivesSilenceAndItsFailure) {
  AnswerOpens({kAudioKind});
  auto shim = QV::MediaImporterModuleShim::Create();
  shim->SetModule(module_);
  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info;
  ASSERT_EQ(CreateThroughShim(shim, path_, &info), 0);
  KWB::InterfaceRef<KWB::KWBUnknown> source = info->GetStream(kAudio, 0);
  void* face = nullptr;
  ASSERT_EQ(source->QueryInterface(KZ::kIID_IAudioSource, &face), 0);
  auto audio = KWB::InterfaceRef<KZ::IAudioSource>::Adopt(static_cast<KZ::IAudioSource*>(face));
  KZ::AudioBuffer buffer(16, true);
  ASSERT_TRUE(buffer.Init(2, 64));
  // Fills the buffer with 0.5, so that silence can only come from the read under test.
  auto stale = [&buffer] {
    for (std::uint32_t c = 0; c < 2; ++c)
      for (std::uint32_t i = 0; i < 64; ++i) buffer.GetChannel(c)[i] = 0.5f;
  };
  auto silent = [&buffer] {
    for (std::uint32_t c = 0; c < 2; ++c)
      for (std::uint32_t i = 0; i < 64; ++i)
        if (buffer.GetChannel(c)[i] != 0.0f) return false;
    return true;
  };

  // The plug-in completes this read with 7, which the caller sees as the general failure.
  harness_.setCompletion(kMediaImporterSelector_RequestAudio, kHarnessMIComplete_Thread, 7, 0, nullptr, 0);
  stale();
  EXPECT_EQ(audio->GetAudio({}, buffer, 0, false), kFailed);
  EXPECT_TRUE(silent());

  // The harness keeps the completion to itself, so only the timeout can end this read.
  harness_.setCompletion(kMediaImporterSelector_RequestAudio, kHarnessMIComplete_Held, 0, 0, nullptr, 0);
  base::ManualClock clock;
  // In place before the read starts, so that the read's timer is set on the manual clock.
  base::ScopedClock scoped(clock);
  stale();
  std::int32_t result = 1;
  // GetAudio blocks until the timeout, so it runs on its own thread while this one moves the
  // clock.
  std::thread reader([&] { result = audio->GetAudio({}, buffer, 0, false); });
  // Time advanced before the timer is set would not count towards its 10 s.
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  // The clock counts microseconds: 9.999 s leaves the timer pending, and one more millisecond
  // completes the 10 s.
  clock.Advance(9'999'000);
  EXPECT_EQ(clock.PendingTimers(), 1u);
  clock.Advance(1000);
  reader.join();
  EXPECT_EQ(result, kFailed);
  EXPECT_TRUE(silent());
  EXPECT_EQ(harness_.Calls(kMediaImporterSelector_CancelAudio).size(), 1u);
  // A plug-in writes nothing into a cancelled read's buffers: the held
  // completion is dropped, not run.
  harness_.reset();
}

// Opens the plug-in never completes end after 10 s with a failure, the
// document's as the clip's; the late completions touch nothing of the call.
TEST_F(MediaImporterShims, OpensThatNeverCompleteTimeOut) {
  struct Case {
    const char* name;
    std::int32_t documentMode, clipMode;
  };
  // Each row holds back one open and lets the other complete at once, so the timeout is known to
  // be that of the named open.
  for (const Case& c : {Case{"document", kHarnessMIComplete_Held, kHarnessMIComplete_Inline},
                        Case{"clip", kHarnessMIComplete_Inline, kHarnessMIComplete_Held}}) {
    SCOPED_TRACE(c.name);
    harness_.reset();
    AnswerOpens({kAudioKind, kVideoKind}, c.clipMode, c.documentMode);
    auto shim = QV::MediaImporterModuleShim::Create();
    shim->SetModule(module_);
    base::ManualClock clock;
    base::ScopedClock scoped(clock);
    KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info;
    std::int32_t result = 1;
    std::thread opener([&] { result = CreateThroughShim(shim, path_, &info); });
    // The answer is kept and asserted only after the join, because leaving the test with the
    // thread still joinable would end the process.
    const bool waiting = clock.WaitForPendingTimers(1);
    clock.Advance(10'000'000);
    opener.join();
    ASSERT_TRUE(waiting) << result;
    EXPECT_EQ(result, kFailed);
    EXPECT_FALSE(info);
    // Runs the held completions after the call has returned, when its locals are gone; a late one
    // must not reach into them.
    harness_.runHeld();
    harness_.joinThreads();
  }
}

// The video shim tells the picture and names the frame of a time, held to
// the stream's last frame; it fetches no frames.
TEST_F(MediaImporterShims, TheVideoShimNamesTheFrameOfATimeHeldToTheLastFrame) {
  // Set before AnswerOpens, which copies them into the records: 250 frames at 25 a second are 10
  // s.
  rate_ = 25;
  frames_ = 250;
  AnswerOpens({kVideoKind});
  auto shim = QV::MediaImporterModuleShim::Create();
  shim->SetModule(module_);
  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info;
  ASSERT_EQ(CreateThroughShim(shim, path_, &info), 0);
  EXPECT_EQ(info->GetStreamCount(kAudio), 0);
  auto stream = info->GetStream(kVideo, 0);
  void* face = nullptr;
  ASSERT_EQ(stream->QueryInterface(JQ::Deprecated::kIID_IVideoSource, &face), 0);
  auto video = KWB::InterfaceRef<JQ::Deprecated::IVideoSource>::Adopt(
      static_cast<JQ::Deprecated::IVideoSource*>(face));
  EXPECT_EQ(video->GetFrameRate(), yulmediatypes::FrameRate(25, 1));
  EXPECT_EQ(static_cast<YW::ISource*>(stream.Get())->GetDuration(), 10 * yulmediatypes::kTicksPerSecond);
  EXPECT_EQ(static_cast<YW::ISource*>(stream.Get())->GetSourceState(), 0u);
  EXPECT_FALSE(video->WillDeinterlace());

  // Sent in frames of the stream's time base.
  struct Case {
    double seconds;
    std::int64_t frame;
  };
  // The frame is the seconds times 25, so 4.04 s gives 101. 10 s would be frame 250, one past the
  // end, and 20 s frame 500; both are held to 249.
  const Case cases[] = {{2.0, 50}, {4.04, 101}, {20.0, 249}, {10.0, 249}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    MediaImporterFrameRequestRecord answer{};
    // The last digit differs from case to case, so an identifier left from another case would not
    // match.
    const std::string text = "0A1B2C3D-0000-4000-8000-00000000000" + std::to_string(i);
    std::strcpy(answer.frameID, text.c_str());
    // Patches only the identifier's bytes at the start of the record, which leaves the request's
    // other fields as the shim sent them for the checks below.
    harness_.queuePatch(kMediaImporterSelector_GetFrameID, 2, 0, &answer, kMediaImporterIDTextSize);
    // Cuts to a whole frame number first and then multiplies by the ticks of one frame, so the
    // time lies on a frame boundary.
    const auto time =
        static_cast<yulmediatypes::TickTime>(cases[i].seconds * 25) * (yulmediatypes::kTicksPerSecond / 25);
    EXPECT_EQ(video->GetFrameIdentifier(time, {}, {}), yulcore::utility::Guid(*com::GUID::FromString(text)))
        << cases[i].seconds;
    // Each case makes one request, so the case's index finds its own in the log.
    const auto request = MediaHarness::Param2<MediaImporterFrameRequestRecord>(
        harness_.Calls(kMediaImporterSelector_GetFrameID).at(i));
    EXPECT_EQ(+request.timeValue, cases[i].frame) << cases[i].seconds;
    EXPECT_EQ(+request.timeScale, 25);
    EXPECT_EQ(+request.width, 64);
  }
  KWB::InterfaceRef<YW::IVideoFrame> frame;
  EXPECT_EQ(video->GetCachedFrame(0, {}, {}, frame), static_cast<std::int32_t>(0xA0070077u));
}

}  // namespace
