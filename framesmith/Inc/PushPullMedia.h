#pragma once

#include <cstdint>
#include <string>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Soundmill/AudioBufferBase.h"
#include "Stackroot/MediaInfo.h"
#include "Tapewell/AudioTypes.h"
#include "Tapewell/VideoFrame.h"
#include "framesmith/Inc/BitmapMedia.h"
#include "yulmediatypes/AlphaChannel.h"
#include "yulmediatypes/FieldType.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/PixelFormat.h"

namespace QV {

// The push side of a push-pull medium answers the bitmap medium's id.
inline constexpr com::GUID kIID_IPushPullMedia = kIID_IBitmapMedia;

// Push results: the four characters 'full' (no room now) and 'dont' (a block
// larger than the whole store, or of another channel count: it never fits).
inline constexpr std::int32_t kPushResult_Full = 0x66756C6C;
inline constexpr std::int32_t kPushResult_Dont = 0x646F6E74;

// What a pull waits for a push, on the process clock, before it gives up.
inline constexpr std::int64_t kDefaultPullTimeoutMicroseconds = 2'000'000;

// The producer's face of a push-pull medium: frames and sample blocks go in
// here and come out, oldest first, through the medium's sources.
class IPushPullMedia : public KWB::KWBUnknown {
 public:
  // 0, or 'full' when the queue holds its capacity. A frame of another size,
  // pixel aspect or pixel format, an empty frame or a medium without video is
  // an input contract violation.
  virtual std::int32_t PushVideoFrame(KWB::InterfaceRef<YW::IVideoFrame> frame) = 0;
  // Appends all frames of `block`, which has the medium's channel count: 0,
  // 'dont' for a block that can never fit (larger than the store, or another
  // channel count), 'full' when it does not fit beside what is stored.
  virtual std::int32_t PushAudio(const KZ::AudioBufferBase& block) = 0;
  // How long a pull waits for something to arrive (microseconds of the
  // process clock); a pull that waited this long gives nothing.
  virtual void SetPullTimeout(std::int64_t microseconds) = 0;
};

// Creation values of a push-pull medium.
struct PushPullMediaSettings {
  bool hasVideo = false;
  std::int32_t width = 0;
  std::int32_t height = 0;
  yulmediatypes::PixelFormat pixelFormat{};
  yulmediatypes::FieldType fieldType = yulmediatypes::kFieldType_Progressive;
  yulmediatypes::PixelAspectRatio pixelAspectRatio{};
  yulmediatypes::AlphaChannel alphaChannel{};
  yulmediatypes::FrameRate videoRate = yulmediatypes::kFrameRate_Zero;
  std::uint32_t videoCapacity = 0;
  bool hasAudio = false;
  yulmediatypes::FrameRate audioRate = yulmediatypes::kFrameRate_Zero;
  YW::AudioChannelType channelType = YW::kAudioChannelType_Mono;
  YW::AudioSampleType sampleType = YW::kAudioSampleType_Float32;
  std::uint32_t audioCapacity = 0;
};

// A live medium without a file (one reference, owned by the caller). Its
// sources are video sources (JQ::Deprecated::IVideoSource: each frame fetch
// takes the oldest pushed frame, whatever the time) and sequential audio
// sources (KZ::ISequentialAudioSource: `GetNextAudio` fills the buffer's
// first frames and answers how many, between 1 and the buffer's frames, 0
// after a time-out or for a buffer of another channel count).
KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> CreatePushPullMedia(const PushPullMediaSettings& settings,
                                                                  const std::u16string& name);

}  // namespace QV
