/*
 * Plays the SDK side for the audio tests. The constructor writes raw timing and format records and
 * lets the real properties class parse them, so a test picks the frame count and sample
 * representation. Each audio read is logged, then answered inside the call or parked until
 * AnswerAll delivers samples computed from the frame number. Nothing here is locked, so a test
 * that answers from another thread must keep its own calls off the pending list.
 */
#pragma once

#include <cstring>
#include <vector>

#include "MediaSources.h"

namespace ingesthub::testing {

using Array = IAudioMediaSource::AudioArray;
inline constexpr yulmediatypes::TickTime kTicksPerSample = yulmediatypes::kTicksPerSecond / 48000;

// Grows the record as needed, with zeros in any gap. Copying bytes allows offsets such as 4 or 12,
// where an eight-byte value is not aligned.
template <class T>
inline void Put(std::vector<std::uint8_t>& record, std::size_t offset, T value) {
  if (record.size() < offset + sizeof value) record.resize(offset + sizeof value);
  std::memcpy(record.data() + offset, &value, sizeof value);
}

// The plug-in host's source: a 48 kHz stereo source whose sample at frame f
// of channel c reads f % 1000 + 1000 * c. Reads wait in `pending` until the
// test answers them, unless `answerAtOnce`.
class FakeSDKSource final : public IMediaSDKSource {
 public:
  // The frame count is written even when hasFrameCount is false, so a reader must go by the flag.
  // Answer always produces floats, so a test passing another representation supplies its own
  // samples.
  FakeSDKSource(bool hasFrameCount, std::int64_t frames, std::int32_t representation = 1) {
    std::vector<std::uint8_t> timing, format;
    Put<std::int32_t>(timing, 0, 1);
    Put<std::int64_t>(timing, 4, 48000);
    Put<std::int64_t>(timing, 12, 1);
    Put<std::int32_t>(timing, 20, 0);
    Put<std::int64_t>(timing, 24, 0);
    Put<std::int32_t>(timing, 32, hasFrameCount ? 1 : 0);
    Put<std::int64_t>(timing, 36, frames);
    Put<std::int32_t>(format, 0, 5);
    Put<std::int32_t>(format, 4, representation);
    Put<std::uint32_t>(format, 8, 2);
    Put<std::int32_t>(format, 12, 0);
    properties->SetFromSDKInfo(timing.data(), format.data());
  }

  KWB::InterfaceRef<KWB::KWBUnknown> GetProperties() override {
    return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<IMediaSourceProperties*>(properties.Get()));
  }
  std::int32_t GetAudioID(yulmediatypes::TickTime position, std::int32_t,
                          yulcore::utility::Guid* id) override {
    com::GUID value{};
    // Adding 1 keeps the id of frame 0 distinct from a zero-initialised one; frame 65536 gives
    // 65537.
    value.data1 = static_cast<std::uint32_t>(position / kTicksPerSample) + 1;
    *id = yulcore::utility::Guid(value);
    return 0;
  }
  std::int32_t ReadAudio(yulmediatypes::TickTime position, std::int32_t frames,
                         IAudioMediaSource::AudioReadHandler handler, const yulcore::utility::Guid& expected,
                         std::int64_t* operationID) override {
    *operationID = ++operations;
    // Logged before any answer and never removed, so the list shows all reads in the order sent.
    reads.push_back(position / kTicksPerSample);
    Pending read{*operationID, position / kTicksPerSample, frames, expected, std::move(handler)};
    // An immediate answer runs the handler before ReadAudio returns, which is why the operation id
    // is written first.
    if (answerAtOnce) {
      Answer(read, 0);
    } else {
      pending.push_back(std::move(read));
    }
    return 0;
  }
  // Reports success but leaves the read parked, so a cancelled read can still be answered.
  std::int32_t CancelAudioRead(std::int64_t) override { return 0; }
  std::int32_t GetFrameID(MediaRationalTime, MediaFrameSize, yulmediatypes::PixelAspectRatio,
                          yulcore::utility::Guid*) override {
    return -1;
  }
  std::int32_t ReadFrame(MediaRationalTime, MediaFrameSize, yulmediatypes::PixelAspectRatio,
                         IVideoMediaSource::FrameReadHandler, const yulcore::utility::Guid&,
                         std::int64_t*) override {
    return -1;
  }
  std::int32_t CancelFrameRead(std::int64_t) override { return -1; }

  struct Pending {
    std::int64_t operation;
    std::int64_t frame;
    std::int32_t frames;
    yulcore::utility::Guid id;
    IAudioMediaSource::AudioReadHandler handler;
  };

  // Fills every frame asked for, even beyond the source's frame count, and sends samples along
  // with a failing result too. Frame 65536 of channel 1 reads 536 + 1000 = 1536.
  static void Answer(Pending& read, std::int32_t result) {
    auto* array = new Array;
    for (int c = 0; c < 2; ++c) {
      std::vector<float> samples(static_cast<std::size_t>(read.frames));
      for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>((read.frame + static_cast<std::int64_t>(i)) % 1000 + 1000 * c);
      }
      array->channels.push_back(std::move(samples));
    }
    // Moved into a local so that the handler, and any reference it holds, is gone when this
    // function returns.
    auto handler = std::move(read.handler);
    handler(read.operation, KWB::ObjectPtr<Array>(array), read.id, result);
  }

  void AnswerAll(std::int32_t result = 0) {
    // The list is taken over first because a handler may send a new read, which would otherwise
    // grow the vector being walked; such a read waits for the next call.
    auto answering = std::move(pending);
    pending.clear();
    for (auto& read : answering) Answer(read, result);
  }

  bool answerAtOnce = false;
  std::int64_t operations = 0;
  std::vector<std::int64_t> reads;
  std::vector<Pending> pending;
  KWB::InterfaceRef<AudioMediaSourceProperties> properties{new AudioMediaSourceProperties};
};

// The host is passed by address and must outlive the source. The returned reference is the first
// one the new object gets.
inline KWB::InterfaceRef<IAudioMediaSource> Bind(FakeSDKSource& host) {
  auto* source = new AudioMediaSource;
  source->SetSource(&host, {});
  return source->GetSelfReference();
}

}  // namespace ingesthub::testing
