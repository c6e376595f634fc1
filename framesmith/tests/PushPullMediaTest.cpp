/*
 * Tests a live medium: frames and audio are pushed in on one side and pulled out on the other
 * through ordinary source interfaces. Medium creates it and collects the push face and the three
 * pull faces. Pushes answer at once, with a result that tells a full queue from a block that
 * cannot be taken, while pulls on an empty queue wait until something is pushed or the time-out
 * passes. The time-out tests install a manual clock, so that they decide when time passes; the
 * last but one test uses real threads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Soundmill/AudioBuffer.h"
#include "Soundmill/AudioSource.h"
#include "Stackroot/VideoSource.h"
#include "Tapewell/Source.h"
#include "base/Clock.h"
#include "framesmith/Inc/PushPullMedia.h"
#include "framesmith/tests/TestFrames.h"
#include "yulcore/Contract.h"

namespace {

using framesmith_test::MakeFrame;
using JQ::Deprecated::IMediaInfo;

constexpr yulmediatypes::PixelAspectRatio kSquare = yulmediatypes::kPixelAspectRatio_Square;

// An 8 x 4 BGRA picture at 25 frames a second with 48 kHz float audio. The capacities count video
// frames and audio sample frames; a test that needs one kind passes 0 for the other.
QV::PushPullMediaSettings Settings(std::uint32_t videoCapacity, std::uint32_t audioCapacity,
                                   YW::AudioChannelType channels = YW::kAudioChannelType_Stereo) {
  QV::PushPullMediaSettings s;
  s.hasVideo = true;
  s.width = 8;
  s.height = 4;
  s.pixelFormat = YW::kPixelFormat_BGRA_4444_8u;
  s.fieldType = yulmediatypes::kFieldType_UpperFirst;
  s.pixelAspectRatio = kSquare;
  s.alphaChannel = static_cast<yulmediatypes::AlphaChannel>(1);
  s.videoRate = yulmediatypes::FrameRate(25, 1);
  s.videoCapacity = videoCapacity;
  s.hasAudio = true;
  s.audioRate = yulmediatypes::FrameRate(48000, 1);
  s.channelType = channels;
  s.sampleType = YW::kAudioSampleType_Float32;
  s.audioCapacity = audioCapacity;
  return s;
}

YW::VideoFrameRef Filled(std::uint8_t value, std::int32_t width = 8, std::int32_t height = 4,
                         yulmediatypes::PixelFormat format = YW::kPixelFormat_BGRA_4444_8u,
                         yulmediatypes::PixelAspectRatio aspect = kSquare) {
  YW::VideoFrameRef frame = MakeFrame(format, width, height, aspect);
  // All four bytes, alpha included, hold the value, so reading any one byte identifies the frame.
  const std::uint8_t pixel[4] = {value, value, value, value};
  framesmith_test::Fill(frame, pixel);
  return frame;
}

template <class T>
KWB::InterfaceRef<T> Face(KWB::KWBUnknown& object, const com::GUID& iid) {
  void* face = nullptr;
  EXPECT_EQ(object.QueryInterface(iid, &face), 0);
  // QueryInterface hands back a counted reference, so it is adopted without counting again. If the
  // query fails, the expectation is noted and the result is empty.
  return KWB::InterfaceRef<T>::Adopt(static_cast<T*>(face));
}

struct Medium {
  explicit Medium(const QV::PushPullMediaSettings& settings)
      : info(QV::CreatePushPullMedia(settings, u"live")) {
    push = Face<QV::IPushPullMedia>(*info, QV::kIID_IPushPullMedia);
    KWB::InterfaceRef<KWB::KWBUnknown> source;
    // One source, created for the video type, answers for the video, audio and sequential audio
    // interfaces alike.
    EXPECT_EQ(info->CreateSource(yulcore::utility::Guid(YW::kMediaType_Video), 0, 0, 0, 0, source), 0);
    video = Face<JQ::Deprecated::IVideoSource>(*source, JQ::Deprecated::kIID_IVideoSource);
    audio = Face<KZ::IAudioSource>(*source, KZ::kIID_IAudioSource);
    sequential = Face<KZ::ISequentialAudioSource>(*source, KZ::kIID_ISequentialAudioSource);
  }
  // The result code is dropped; a pull that gives up shows as an empty frame. On an empty queue
  // this call blocks until a push or the time-out.
  YW::VideoFrameRef Pull() {
    YW::VideoFrameRef frame;
    video->GetCachedFrame(0, {}, {}, frame);
    return frame;
  }
  KWB::InterfaceRef<IMediaInfo> info;
  KWB::InterfaceRef<QV::IPushPullMedia> push;
  KWB::InterfaceRef<JQ::Deprecated::IVideoSource> video;
  KWB::InterfaceRef<KZ::IAudioSource> audio;
  KWB::InterfaceRef<KZ::ISequentialAudioSource> sequential;
};

// Planar samples, frame f of channel c holding base + c * 10000 + f.
std::unique_ptr<KZ::AudioBuffer> Block(std::uint32_t channels, std::uint32_t frames, float base = 0) {
  auto block = std::make_unique<KZ::AudioBuffer>(16, true);
  EXPECT_TRUE(block->Init(channels, frames));
  for (std::uint32_t c = 0; c < channels; ++c)
    for (std::uint32_t f = 0; f < frames; ++f) block->GetChannel(c)[f] = base + c * 10000.0f + f;
  return block;
}

TEST(PushPullMedia, VideoQueueRefusesWhatDoesNotFitAndChecksEveryFrame) {
  Medium m(Settings(2, 0));
  EXPECT_EQ(m.push->PushVideoFrame(Filled(1)), 0);
  EXPECT_EQ(m.push->PushVideoFrame(Filled(2)), 0);
  // A full queue refuses the new frame rather than dropping an old one. The pulls below therefore
  // give 1, 2 and 4, and 3 is gone.
  EXPECT_EQ(m.push->PushVideoFrame(Filled(3)), QV::kPushResult_Full);
  EXPECT_EQ(framesmith_test::Row(m.Pull(), 0)[0], 1);
  EXPECT_EQ(m.push->PushVideoFrame(Filled(4)), 0);
  EXPECT_EQ(framesmith_test::Row(m.Pull(), 0)[0], 2);
  EXPECT_EQ(framesmith_test::Row(m.Pull(), 0)[0], 4);

  // Each row differs from the medium's settings in one way. The queue is empty by now, so a
  // refusal cannot be due to lack of room, and a misfit throws instead of returning a result.
  struct Case {
    const char* name;
    YW::VideoFrameRef frame;
  } const refused[] = {
      {"empty", {}},
      {"narrower", Filled(0, 6, 4)},
      {"shorter", Filled(0, 8, 2)},
      {"other aspect",
       Filled(0, 8, 4, YW::kPixelFormat_BGRA_4444_8u, yulmediatypes::PixelAspectRatio{10, 11})},
      {"other format", Filled(0, 8, 4, YW::kPixelFormat_VUYA_4444_8u)},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(m.push->PushVideoFrame(c.frame), yulcore::debug::ContractViolation);
  }

  // With capacity 0 there is never room, so even the first fitting frame is refused as full.
  Medium none(Settings(0, 0));
  EXPECT_EQ(none.push->PushVideoFrame(Filled(1)), QV::kPushResult_Full);
}

TEST(PushPullMedia, SourcesReportTheCreationValues) {
  Medium m(Settings(1, 10, YW::kAudioChannelType_51));
  EXPECT_EQ(m.video->GetFrameBounds(), (JQ::FrameRect{0, 0, 8, 4}));
  EXPECT_EQ(m.video->GetFieldType(), yulmediatypes::kFieldType_UpperFirst);
  EXPECT_EQ(m.video->GetAlphaKind(), 1u);
  EXPECT_EQ(m.video->GetFrameRate(), yulmediatypes::FrameRate(25, 1));
  EXPECT_EQ(m.audio->GetSampleRate(), yulmediatypes::FrameRate(48000, 1));
  EXPECT_EQ(m.audio->GetChannelType(), YW::kAudioChannelType_51);
  EXPECT_EQ(m.audio->GetSampleType(), YW::kAudioSampleType_Float32);
  JQ::FrameFormat format;
  // Asks for a format the medium does not have. Negotiation succeeds all the same, but overwrites
  // the request with the medium's own format, bounds and quality.
  format.pixelFormat = YW::kPixelFormat_VUYA_4444_8u;
  EXPECT_EQ(m.video->NegotiateFrameFormat(format), 0);
  EXPECT_EQ(format.pixelFormat, YW::kPixelFormat_BGRA_4444_8u);
  EXPECT_EQ(format.rect, (JQ::FrameRect{0, 0, 8, 4}));
  EXPECT_EQ(format.renderQuality, 4u);
  // Two calls with the same arguments give different identifiers, since the next live frame is
  // never the one before. The same goes for the identity below.
  EXPECT_NE(m.video->GetFrameIdentifier(0, {}, {}), m.video->GetFrameIdentifier(0, {}, {}));

  YW::BinaryData first;
  YW::BinaryData second;
  m.info->GetIdentity(first);
  m.info->GetIdentity(second);
  EXPECT_NE(std::string(first.Data(), first.Data() + first.Size()),
            std::string(second.Data(), second.Data() + second.Size()));
  EXPECT_FALSE(m.info->HasFixedFrame());

  // The audio settings stay filled in, but without hasAudio the type is not reported, a source for
  // it is refused and pushing audio throws.
  QV::PushPullMediaSettings videoOnly = Settings(1, 0);
  videoOnly.hasAudio = false;
  auto info = QV::CreatePushPullMedia(videoOnly, u"v");
  EXPECT_FALSE(info->HasMediaType(yulcore::utility::Guid(YW::kMediaType_Audio)));
  KWB::InterfaceRef<KWB::KWBUnknown> source;
  EXPECT_THROW(info->CreateSource(yulcore::utility::Guid(YW::kMediaType_Audio), 0, 0, 0, 0, source),
               yulcore::debug::ContractViolation);
  // The video type itself is fine; here the second argument, 1 instead of 0, is what gets refused.
  EXPECT_THROW(info->CreateSource(yulcore::utility::Guid(YW::kMediaType_Video), 1, 0, 0, 0, source),
               yulcore::debug::ContractViolation);
  auto push = Face<QV::IPushPullMedia>(*info, QV::kIID_IPushPullMedia);
  EXPECT_THROW(push->PushAudio(*Block(2, 1)), yulcore::debug::ContractViolation);
}

TEST(PushPullMedia, AudioStoreLimitsChannelsAndPartialPulls) {
  Medium m(Settings(0, 1000));
  // 1001 frames could never fit into a store of 1000, so the answer is a final no, unlike the full
  // result, after which a later push may succeed.
  EXPECT_EQ(m.push->PushAudio(*Block(2, 1001)), QV::kPushResult_Dont);
  EXPECT_EQ(m.push->PushAudio(*Block(1, 10)), QV::kPushResult_Dont);  // channel count differs
  // An empty block is accepted and takes no room.
  EXPECT_EQ(m.push->PushAudio(*Block(2, 0)), 0);
  EXPECT_EQ(m.push->PushAudio(*Block(2, 100)), 0);
  // 100 frames are stored, and 100 + 901 is one more than 1000. The block is refused whole; the
  // pull below finds just the first 100.
  EXPECT_EQ(m.push->PushAudio(*Block(2, 901)), QV::kPushResult_Full);

  // A buffer of another channel count takes nothing and loses nothing.
  auto mono = Block(1, 50, -1);
  EXPECT_EQ(m.sequential->GetNextAudio({}, *mono, false), 0);

  auto wanted = Block(2, 300, -1);
  // A pull returns what is there instead of waiting for 300 frames. The buffer was filled from -1
  // upwards, so the zeros after frame 100 must have been written by the pull.
  ASSERT_EQ(m.sequential->GetNextAudio({}, *wanted, false), 100);
  for (std::uint32_t c = 0; c < 2; ++c) {
    for (std::uint32_t f = 0; f < 100; ++f) ASSERT_EQ(wanted->GetChannel(c)[f], c * 10000.0f + f);
    for (std::uint32_t f = 100; f < 300; ++f) ASSERT_EQ(wanted->GetChannel(c)[f], 0.0f);
  }
  // Exactly the capacity fits, which also shows that the earlier pull emptied the store.
  EXPECT_EQ(m.push->PushAudio(*Block(2, 1000)), 0);
}

TEST(PushPullMedia, PullsGiveUpAfterTheTimeOutOfTheProcessClock) {
  base::ManualClock clock;
  // The clock is installed before the medium is made and the pulls start, so their timers run on
  // it.
  base::ScopedClock installed(clock);
  Medium m(Settings(1, 100));

  auto video = std::async(std::launch::async, [&] {
    // Starts with a picture, so that the check for no frame proves the pull cleared it.
    YW::VideoFrameRef frame = Filled(9);
    const std::int32_t result = m.video->GetCachedFrame(0, {}, {}, frame);
    return std::make_pair(result, static_cast<bool>(frame));
  });
  // The clock may move only after the pull has set its timer. Moved earlier, the time would not
  // count for that timer and the pull would go on waiting.
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  // One microsecond short of the time-out the pull must still wait; the next single microsecond
  // must end it.
  clock.Advance(QV::kDefaultPullTimeoutMicroseconds - 1);
  EXPECT_EQ(video.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  clock.Advance(1);
  const auto [result, hasFrame] = video.get();
  EXPECT_LT(result, 0);
  EXPECT_FALSE(hasFrame);

  m.push->SetPullTimeout(1000);
  auto audio = std::async(std::launch::async, [&] {
    // Channel 1, frame 3 starts as 5 + 10000 + 3 = 10008, so a 0 afterwards means the timed-out
    // pull silenced the buffer.
    auto buffer = Block(2, 10, 5);
    return std::make_pair(m.sequential->GetNextAudio({}, *buffer, false), buffer->GetChannel(1)[3]);
  });
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  clock.Advance(1000);
  const auto [frames, sample] = audio.get();
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(sample, 0.0f);

  // A push before the time-out ends the wait with what was pushed.
  auto waiting = std::async(std::launch::async, [&] { return m.Pull(); });
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  EXPECT_EQ(m.push->PushVideoFrame(Filled(7)), 0);
  EXPECT_EQ(framesmith_test::Row(waiting.get(), 0)[0], 7);
  // The pull that was woken by a push must also take its timer back.
  EXPECT_EQ(clock.PendingTimers(), 0u);
}

TEST(PushPullMedia, OnePushWakesOneOfTwoPullers) {
  base::ManualClock clock;
  base::ScopedClock installed(clock);
  Medium m(Settings(2, 0));
  // Gives the frame's first byte, or -1 for a pull that failed or brought no frame.
  auto pull = [&] {
    YW::VideoFrameRef frame;
    const std::int32_t result = m.video->GetCachedFrame(0, {}, {}, frame);
    return result == 0 && frame ? framesmith_test::Row(frame, 0)[0] : -1;
  };
  auto first = std::async(std::launch::async, pull);
  auto second = std::async(std::launch::async, pull);
  // Both pulls must be waiting before the push, or one of them might simply find the frame already
  // queued.
  ASSERT_TRUE(clock.WaitForPendingTimers(2));
  ASSERT_EQ(m.push->PushVideoFrame(Filled(6)), 0);
  // The one that took the frame returns; the other waits on until its time-out.
  std::future<int>* done = nullptr;
  // Either pull may win, so both are polled in turn until one is ready.
  while (done == nullptr) {
    if (first.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready)
      done = &first;
    else if (second.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready)
      done = &second;
  }
  std::future<int>& other = done == &first ? second : first;
  EXPECT_EQ(done->get(), 6);
  // Real time passing does not end the second wait, as the manual clock stands still until it is
  // advanced below.
  EXPECT_EQ(other.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  clock.Advance(QV::kDefaultPullTimeoutMicroseconds);
  EXPECT_EQ(other.get(), -1);
}

TEST(PushPullMedia, FramesAndAudioPushedOnOneThreadComeOutInOrderOnAnother) {
  // Both capacities are far below what is sent, 3 of 200 frames and 64 of 3200 samples, so the
  // producer can meet a full queue and has to try again.
  Medium m(Settings(3, 64));
  constexpr int kFrames = 200;
  constexpr std::uint32_t kBlocks = 200, kBlockFrames = 16;
  std::thread producer([&] {
    for (int i = 0; i < kFrames; ++i) {
      YW::VideoFrameRef frame = Filled(static_cast<std::uint8_t>(i));
      // A second byte with another pattern, wrapping at 256: frame 40 holds 40 and 280 - 256 = 24.
      // Agreement of both bytes shows that the picture came through whole.
      framesmith_test::Row(frame, 0)[1] = static_cast<std::uint8_t>(i * 7);
      while (m.push->PushVideoFrame(frame) == QV::kPushResult_Full) std::this_thread::yield();
    }
    for (std::uint32_t b = 0; b < kBlocks; ++b) {
      auto block = Block(2, kBlockFrames, static_cast<float>(b * kBlockFrames));
      while (m.push->PushAudio(*block) == QV::kPushResult_Full) std::this_thread::yield();
    }
  });
  // The producer sends all its video before any audio, so the video must be drained first; pulling
  // audio first would leave both sides waiting on each other.
  for (int i = 0; i < kFrames; ++i) {
    YW::VideoFrameRef destination = Filled(0);
    ASSERT_EQ(m.video->GetFrame(0, {}, 0, 0, destination, yulmediatypes::kRenderQuality_High, 0, false, false,
                                false, false, 1.0),
              0);
    ASSERT_EQ(framesmith_test::Row(destination, 0)[0], static_cast<std::uint8_t>(i));
    ASSERT_EQ(framesmith_test::Row(destination, 0)[1], static_cast<std::uint8_t>(i * 7));
  }
  std::uint32_t next = 0;
  // 40 frames is no multiple of the 16-frame blocks, so pulls can cross block borders and take
  // part of a block. The running count next checks that nothing is lost or repeated.
  auto buffer = Block(2, 40);
  while (next < kBlocks * kBlockFrames) {
    const std::int32_t got = m.sequential->GetNextAudio({}, *buffer, false);
    // A pull of 0 frames would mean a time-out, and without this check the loop might never end.
    ASSERT_GT(got, 0);
    for (std::int32_t f = 0; f < got; ++f, ++next) {
      ASSERT_EQ(buffer->GetChannel(0)[f], static_cast<float>(next));
      ASSERT_EQ(buffer->GetChannel(1)[f], static_cast<float>(next) + 10000.0f);
    }
  }
  producer.join();
}

TEST(PushPullMedia, GetFrameReportsAFailedCopy) {
  Medium m(Settings(1, 0));
  // A frame is queued, so the failure below cannot come from waiting in vain; it has to come from
  // the read-only destination.
  ASSERT_EQ(m.push->PushVideoFrame(Filled(5)), 0);
  YW::VideoFrameRef readOnly = Filled(0);
  readOnly->SetReadOnly(true);
  EXPECT_LT(m.video->GetFrame(0, {}, 0, 0, readOnly, yulmediatypes::kRenderQuality_High, 0, false, false,
                              false, false, 1.0),
            0);
}

}  // namespace
