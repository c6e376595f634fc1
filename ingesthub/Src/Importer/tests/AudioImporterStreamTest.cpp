/*
 * Checks how an audio stream derives its duration, channel type and state from a file information
 * record, and how its reads become plug-in calls. Each test builds a Stream, which joins a fake
 * module, a fake instance and the stream under test. Where the plug-in matters, the test sets the
 * module's handler after that and before the read. The handler receives the selector and the
 * record the stream filled, and can write samples or peaks through the record's pointers. The
 * module's list of calls then shows which selectors were sent, or that the plug-in was not asked
 * at all.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Importer/AudioImporterStream.h"
#include "ImporterObjectFakes.h"
#include "Stackroot/VideoSource.h"

namespace {

using ingesthub_test::FakeInstance;
using ingesthub_test::FakeModule;
using QV::AudioImporterStream;
using QV::FileInformation;
using yulmediatypes::FrameRate;
using yulmediatypes::kTicksPerSecond;

constexpr std::int32_t kImportAudio = 25, kResetSequential = 29, kGetSequential = 30, kGetPeaks = 49;

// Members are destroyed in reverse order, so this holder lets go of the stream first, then the
// instance, then the module. The defaults give a stream that is not legacy and has no reference
// frame rate.
struct Stream {
  explicit Stream(const FileInformation& info, bool legacy = false,
                  FrameRate reference = yulmediatypes::kFrameRate_Zero) {
    module = FakeModule::Make();
    instance = FakeInstance::Make(module);
    stream = KWB::InterfaceRef<AudioImporterStream>(AudioImporterStream::Create());
    stream->Initialize(info, KWB::InterfaceRef<QV::ImporterInstanceLink>(instance.Get()), legacy, false,
                       reference);
  }
  KWB::InterfaceRef<FakeModule> module;
  KWB::InterfaceRef<FakeInstance> instance;
  KWB::InterfaceRef<AudioImporterStream> stream;
};

using ingesthub_test::AudioOnly;

TEST(AudioImporterStream, DurationFromTheFileInformation) {
  // The division comes first, so the expected time is a whole number of ticks per sample times the
  // sample count.
  const auto samples48k = [](std::int64_t n) { return n * (kTicksPerSecond / 48000); };
  FileInformation still = AudioOnly(48000);
  still.Set8(kFileInfo_IsStill, 1);
  FileInformation noLength = ingesthub_test::MovieInfo();
  noLength.Set8(kFileInfo_DurationMode, 2);
  // With a reference rate, a length just short of a whole frame is rounded up. At 25 fps a frame
  // is 48000 / 25 = 1,920 samples, so 48,000 samples are 25 frames. 47,995 samples still count as
  // one second, while 47,989 keep their exact length, as does 47,995 with no reference rate.
  // Stills and movies without a length get a fixed 43,200 seconds, and a legacy still gets 5,400.
  struct Case {
    const char* name;
    FileInformation info;
    bool legacy;
    FrameRate reference;
    yulmediatypes::TickTime duration;
  } cases[] = {
      {"still", still, false, yulmediatypes::kFrameRate_Zero, 43200 * kTicksPerSecond},
      {"legacy still", still, true, yulmediatypes::kFrameRate_Zero, 5400 * kTicksPerSecond},
      {"movie of 100 frames", ingesthub_test::MovieInfo(), false, yulmediatypes::kFrameRate_Zero,
       4 * kTicksPerSecond},
      {"movie without length", noLength, false, yulmediatypes::kFrameRate_Zero, 43200 * kTicksPerSecond},
      {"one second at 25 fps", AudioOnly(48000), false, yulmediatypes::kFrameRate_VideoPAL, kTicksPerSecond},
      {"5 samples short of a frame", AudioOnly(47995), false, yulmediatypes::kFrameRate_VideoPAL,
       kTicksPerSecond},
      {"11 samples short of a frame", AudioOnly(47989), false, yulmediatypes::kFrameRate_VideoPAL,
       samples48k(47989)},
      {"no reference rate", AudioOnly(47995), false, yulmediatypes::kFrameRate_Zero, samples48k(47995)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream s(c.info, c.legacy, c.reference);
    EXPECT_EQ(s.stream->GetDuration(), c.duration);
  }
}

TEST(AudioImporterStream, ChannelTypeStateAndSampleRate) {
  // A channel count without a layout of its own, such as 4, is reported as mono.
  struct Case {
    std::uint32_t channels;
    YW::AudioChannelType type;
  } cases[] = {{1, YW::kAudioChannelType_Mono},
               {2, YW::kAudioChannelType_Stereo},
               {4, YW::kAudioChannelType_Mono},
               {6, YW::kAudioChannelType_51}};
  for (const Case& c : cases) {
    FileInformation info = AudioOnly(100);
    info.Set32(kFileInfo_Channels, c.channels);
    Stream s(info);
    EXPECT_EQ(s.stream->GetChannelType(), c.type) << c.channels;
    EXPECT_EQ(s.stream->GetSourceState(), 0u);
  }
  FileInformation growing = AudioOnly(100, 44100.0f);
  // Duration mode 1 alone moves the source state from 0 to 5. The float rate of 44100 must come
  // back as the exact ratio 44100/1.
  growing.Set8(kFileInfo_DurationMode, 1);
  Stream s(growing);
  EXPECT_EQ(s.stream->GetSourceState(), 5u);
  EXPECT_EQ(s.stream->GetSampleRate(), FrameRate(44100, 1));
}

TEST(AudioImporterStream, AnswersItsFourInterfacesAndNoOther) {
  Stream s(AudioOnly(100));
  // Each successful query adds a reference, which the Release in the loop gives back.
  for (const com::GUID& iid :
       {YW::kIID_ISource, KZ::kIID_IAudioSource, KZ::kIID_ISequentialAudioSource, KZ::kIID_IPeakAudioSource,
        QV::kCLSID_AudioImporterStream, KWB::kIID_KWBUnknown}) {
    void* face = nullptr;
    ASSERT_EQ(s.stream->QueryInterface(iid, &face), 0);
    static_cast<KWB::KWBUnknown*>(face)->Release();
  }
  // Starts as a non-null value, so the null found below must have been written by the refused
  // query.
  void* face = reinterpret_cast<void*>(1);
  EXPECT_EQ(s.stream->QueryInterface(JQ::Deprecated::kIID_IVideoSource, &face), KWB::kResult_NoInterface);
  EXPECT_EQ(face, nullptr);
}

// The plug-in's sound: sample i of channel c is (i + 1000 c) / 2^20.
std::int32_t Ramp(std::intptr_t param) {
  const auto* record = reinterpret_cast<const ImporterAudioRecord*>(param);
  // Dividing by a power of two keeps these small whole numbers exact in a float, so the tests can
  // compare samples for equality. Channel 1 at position 96000 starts with 97000 / 2^20. Two
  // channels are written whatever the stream has, so the buffer must have both.
  for (int c = 0; c < 2; ++c)
    for (std::int32_t i = 0; i < record->frameCount; ++i)
      record->channels[c][i] = static_cast<float>(record->position + i + 1000 * c) / 1048576.0f;
  return 0;
}

TEST(AudioImporterStream, GetAudioReadsTheRampAtThePositionInsideAnUnquietPeriod) {
  Stream s(AudioOnly(48000 * 10));
  ImporterAudioRecord seen{};
  s.module->handler = [&](std::int32_t selector, std::intptr_t, std::intptr_t p2) {
    EXPECT_EQ(selector, kImportAudio);
    EXPECT_EQ(s.instance->openPeriods.load(), 1);
    // The record is copied so that it can be checked after the call, but its pointers still lead
    // to the original memory. The settings bytes are read through one of them later, while data is
    // still alive.
    seen = *reinterpret_cast<const ImporterAudioRecord*>(p2);
    return Ramp(p2);
  };
  KZ::AudioBuffer buffer(16, true);
  ASSERT_TRUE(buffer.Init(2, 480));
  const std::uint8_t settings[] = {7, 8, 9};
  const YW::BinaryData data(settings, 3);
  // Two seconds at 48 kHz is 2 * 48000 = sample 96000, the position the plug-in must see.
  ASSERT_EQ(s.stream->GetAudio(data, buffer, 2 * kTicksPerSecond, false), 0);
  EXPECT_EQ(seen.position, 96000);
  EXPECT_EQ(seen.frameCount, 480);
  EXPECT_EQ(seen.privateData, s.instance->privateData);
  ASSERT_NE(seen.binaryData, nullptr);
  EXPECT_EQ(static_cast<const std::uint8_t*>(seen.binaryData)[2], 9);
  for (std::uint32_t i = 0; i < 480; ++i) {
    ASSERT_EQ(buffer.GetChannel(0)[i], static_cast<float>(96000 + i) / 1048576.0f);
    ASSERT_EQ(buffer.GetChannel(1)[i], static_cast<float>(97000 + i) / 1048576.0f);
  }
  // The count was 1 inside the handler, so the period is closed again once the read returns.
  EXPECT_EQ(s.instance->openPeriods.load(), 0);

  // Empty binary data reaches the plug-in as null.
  ASSERT_EQ(s.stream->GetAudio(YW::BinaryData(), buffer, 0, false), 0);
  EXPECT_EQ(seen.binaryData, nullptr);
}

TEST(AudioImporterStream, FailuresLeaveSilence) {
  Stream s(AudioOnly(48000));
  KZ::AudioBuffer buffer(16, false);
  ASSERT_TRUE(buffer.Init(2, 64));
  // Fills both channels with a value that is not silence, so samples left untouched by a failed
  // read are noticed.
  const auto fill = [&] {
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 64; ++i) buffer.GetChannel(c)[i] = 0.5f;
  };
  const auto silent = [&] {
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 64; ++i)
        if (buffer.GetChannel(c)[i] != 0.0f) return false;
    return true;
  };
  // The plug-in fails after writing: its result mapped, the buffer silent.
  s.module->handler = [&](std::int32_t, std::intptr_t, std::intptr_t p2) { return Ramp(p2), 1; };
  // Ramp writes both channels before the handler answers 1, so the silence expected below has to
  // come from the stream clearing them.
  fill();
  EXPECT_EQ(s.stream->GetAudio(YW::BinaryData(), buffer, 0, false), static_cast<std::int32_t>(0xA0070065u));
  EXPECT_TRUE(silent());
  // The file cannot be reopened: the plug-in is not asked.
  s.module->calls.clear();
  s.instance->unquietResult = static_cast<std::int32_t>(0xA00F0003u);
  fill();
  // The instance's own failure comes back unchanged, unlike the plug-in's answer of 1 above, which
  // was turned into another code.
  EXPECT_EQ(s.stream->GetAudio(YW::BinaryData(), buffer, 0, false), static_cast<std::int32_t>(0xA00F0003u));
  EXPECT_TRUE(silent());
  EXPECT_TRUE(s.module->calls.empty());
}

TEST(AudioImporterStream, SequentialReadsFollowTheFlags) {
  // Bit 4 of the flags picks the sequential selector over the positioned one, and bit 1 makes the
  // stream require conforming. Sequential support is claimed for 4 but not for 5, where both bits
  // are set. Rows that restart expect position 0 and the others -1. With flags 5 a reset goes out
  // before the read.
  struct Case {
    std::uint32_t flags;
    bool restart;
    bool requiresConform;
    bool sequential;
    std::vector<std::int32_t> selectors;
    std::int64_t position;
  } cases[] = {
      {5, true, true, false, {kResetSequential, kGetSequential}, 0},
      {4, false, false, true, {kGetSequential}, -1},
      {0, false, false, false, {kImportAudio}, -1},
      {1, true, true, false, {kImportAudio}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    FileInformation info = AudioOnly(48000);
    info.Set32(kFileInfo_AudioFlags, c.flags);
    Stream s(info);
    // No row expects 7, so a handler that did not run is noticed. When a reset and a read are both
    // sent, the position of the later call is the one kept, and both must carry an audio record.
    std::int64_t position = 7;
    s.module->handler = [&](std::int32_t, std::intptr_t, std::intptr_t p2) {
      position = reinterpret_cast<const ImporterAudioRecord*>(p2)->position;
      return 0;
    };
    EXPECT_EQ(s.stream->RequiresConform(), c.requiresConform);
    EXPECT_EQ(s.stream->SupportsSequentialAudio(), c.sequential);
    KZ::AudioBuffer buffer(16, true);
    ASSERT_TRUE(buffer.Init(2, 16));
    EXPECT_EQ(s.stream->GetNextAudio(YW::BinaryData(), buffer, c.restart), 0);
    EXPECT_EQ(s.module->calls, c.selectors);
    EXPECT_EQ(position, c.position);
  }
}

// A legacy stream answers a positioned read with success and no plug-in call, yet throws for
// sequential reads and for peaks, so callers cannot treat the three alike.
TEST(AudioImporterStream, LegacyStreamsReadNothing) {
  Stream s(AudioOnly(48000), true);
  KZ::AudioBuffer buffer(16, true);
  ASSERT_TRUE(buffer.Init(2, 16));
  EXPECT_EQ(s.stream->GetAudio(YW::BinaryData(), buffer, 0, false), 0);
  EXPECT_TRUE(s.module->calls.empty());
  EXPECT_THROW(s.stream->GetNextAudio(YW::BinaryData(), buffer, true), std::exception);
  EXPECT_THROW(s.stream->GetPeaks(YW::BinaryData(), 0, 10.0f, 4), std::exception);
}

TEST(AudioImporterStream, PeaksClampToFullScale) {
  Stream s(AudioOnly(48000));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float lower[4] = {-0.5f, -1.5f, nan, -1.0f};
  const float upper[4] = {0.5f, 1.5f, 0.25f, 3.0e9f};
  ImporterPeakRecord seen{};
  s.module->handler = [&](std::int32_t selector, std::intptr_t, std::intptr_t p2) {
    EXPECT_EQ(selector, kGetPeaks);
    seen = *reinterpret_cast<const ImporterPeakRecord*>(p2);
    // seen is a copy, but its lower and upper pointers still lead to the stream's arrays, so these
    // writes reach the stream.
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < 4; ++k) {
        seen.lower[c][k] = lower[k];
        seen.upper[c][k] = upper[k];
      }
    return 0;
  };
  auto peaks = s.stream->GetPeaks(YW::BinaryData(), kTicksPerSecond, 100.0f, 4);
  EXPECT_EQ(seen.position, 48000);
  EXPECT_EQ(seen.peakRate, 100.0f);
  EXPECT_EQ(seen.count, 4);
  // The lower peak sits in the low half of the word and the upper in the high half. -0.5 and 0.5
  // scale to -16384 and 16384, giving 0x4000C000. The step through an unsigned 16-bit type stops
  // the sign of the lower value from spilling into the upper half. NaN counts as 0, and values
  // beyond full scale stop at 32767 either way.
  const auto word = [](std::int16_t low, std::int16_t high) {
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(low)) |
           (static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16);
  };
  const std::vector<std::uint32_t> expected = {word(-16384, 16384), word(-32767, 32767), word(0, 8192),
                                               word(-32767, 32767)};
  ASSERT_EQ(peaks->GetChannels().size(), 2u);
  EXPECT_EQ(peaks->GetChannels()[0], expected);
  EXPECT_EQ(peaks->GetChannels()[1], expected);

  // A plug-in without peaks: all zeros, not an error.
  s.module->handler = [](std::int32_t, std::intptr_t, std::intptr_t) { return 3; };
  peaks = s.stream->GetPeaks(YW::BinaryData(), 0, 100.0f, 4);
  EXPECT_EQ(peaks->GetChannels()[0], std::vector<std::uint32_t>(4, 0));
}

}  // namespace
