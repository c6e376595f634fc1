/*
 * Turns the raw records an importer plug-in fills in into typed audio and video properties. Fields
 * are read at fixed byte offsets, most of them behind a flag that says whether the plug-in
 * supplied a value. Each property carries a state with its value: Known when it was given, Derived
 * when it was worked out from other fields, and Unavailable when neither was possible. Timing is
 * handled the same way for both kinds of source.
 */
#include <boost/rational.hpp>
#include <cstring>
#include <limits>

#include "Hookwell/Conversions.h"
#include "MediaSources.h"
#include "yulmediatypes/RatioTimeToTime.h"

namespace ingesthub {
namespace {

// Copies the bytes because fields are not aligned to their size: the timing record has 8-byte
// values at offsets 4 and 12. T must be trivially copyable, and the record must reach at least
// offset plus the size of T.
template <class T>
T ReadAt(const std::uint8_t* record, std::size_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

// The ticks one frame of the time base lasts; 0 when the base is no positive
// span of at least one tick.
yulmediatypes::TickTime TicksPerFrame(std::int64_t numerator, std::int64_t denominator) {
  // The most negative value has no positive counterpart (the reduction
  // would overflow): such a base is no span either.
  constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
  if (denominator == 0 || denominator == kLowest || numerator == kLowest) return 0;
  boost::rational<std::int64_t> base;
  try {
    // The ratio is reduced and its sign moved to the top: 2002/60000 becomes 1001/30000, and
    // -1/-25 becomes 1/25. A zero or negative result ends below.
    base.assign(numerator, denominator);
  } catch (const boost::bad_rational&) {
    return 0;
  }
  if (base <= 0) return 0;
  const yulmediatypes::TickTime ticks =
      yulmediatypes::RatioTimeToTime({base.numerator(), base.denominator()});
  // An invalid conversion is folded into 0 as well, so callers need only test for a value above 0.
  return ticks == yulmediatypes::kTime_Invalid ? 0 : ticks;
}

// The common QueryInterface of both property classes. Casting to First or Second picks the right
// base inside the object before the type is lost in the void pointer, and a reference is added
// only when an id matched.
template <class Properties, class First, class Second>
std::int32_t AnswerInterface(Properties* self, const com::GUID& iid, void** object, const com::GUID& identity,
                             const com::GUID& secondIID) {
  if (iid == kIID_IMediaSourceProperties || iid == identity || iid == KWB::kIID_KWBUnknown) {
    *object = static_cast<First*>(self);
  } else if (iid == secondIID) {
    *object = static_cast<Second*>(self);
  } else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  self->AddRef();
  return 0;
}

}  // namespace

std::uint32_t GetChannelCountForChannelType(YW::AudioChannelType channelType) {
  return YW::ChannelCountOf(channelType);
}

// Reads a 44-byte record with flags at 0, 20 and 32, each followed by its values. The denominator
// of the time base comes before the numerator.
void MediaSourceTiming::Set(const std::uint8_t* record) {
  const bool hasTimeBase = ReadAt<std::int32_t>(record, 0) != 0;
  const auto denominator = ReadAt<std::int64_t>(record, 4);
  const auto numerator = ReadAt<std::int64_t>(record, 12);
  const bool hasTicks = ReadAt<std::int32_t>(record, 20) != 0;
  const auto ticks = ReadAt<std::int64_t>(record, 24);
  const bool hasFrameCount = ReadAt<std::int32_t>(record, 32) != 0;
  const auto frames = ReadAt<std::int64_t>(record, 36);

  const yulmediatypes::TickTime ticksPerFrame = hasTimeBase ? TicksPerFrame(numerator, denominator) : 0;
  if (ticksPerFrame > 0) {
    frameRate.Set(yulmediatypes::FrameRate::Create(ticksPerFrame), MediaPropertyState::Known);
  } else {
    frameRate.Set(yulmediatypes::kFrameRate_Zero, MediaPropertyState::Unavailable);
  }

  yulmediatypes::TickTime derived = 0;
  if (hasTicks) {
    // A duration from the plug-in wins. Otherwise it is frames times ticks per frame: 250 frames
    // of 10 ticks give 2500, marked Derived. A product that overflows 64 bits leaves the duration
    // Unavailable.
    duration.Set(ticks, MediaPropertyState::Known);
  } else if (hasFrameCount && ticksPerFrame > 0 && !__builtin_mul_overflow(frames, ticksPerFrame, &derived)) {
    duration.Set(derived, MediaPropertyState::Derived);
  } else {
    duration.Set(0, MediaPropertyState::Unavailable);
  }

  // The frame count is kept even when there is no usable time base.
  if (hasFrameCount) {
    frameCount.Set(frames, MediaPropertyState::Known);
  } else {
    frameCount.Set(0, MediaPropertyState::Unavailable);
  }
}

std::int32_t AudioMediaSourceProperties::QueryInterface(const com::GUID& iid, void** object) {
  return AnswerInterface<AudioMediaSourceProperties, IMediaSourceProperties, IAudioMediaSourceProperties>(
      this, iid, object, kIID_AudioMediaSourceProperties, kIID_IAudioMediaSourceProperties);
}

KWB::InterfaceRef<AudioMediaSourceProperties> AudioMediaSourceProperties::GetSelfReference() {
  return KWB::InterfaceRef<AudioMediaSourceProperties>(this);
}

MediaProperty<std::uint32_t> AudioMediaSourceProperties::GetChannelCount() {
  // The count is the length of the layout list, so it shares that list's state and validity.
  return {static_cast<std::uint32_t>(channelLayout_.Value().size()), channelLayout_.State(),
          channelLayout_.IsValid()};
}

// The format record holds the sample type at 0, the representation at 4, the channel count at 8,
// the layout flag at 12 and the channel codes from 16 on. formatSize limits only the codes, so the
// first 16 bytes must be there.
std::int32_t AudioMediaSourceProperties::SetFromSDKInfo(const std::uint8_t* timing,
                                                        const std::uint8_t* format, std::size_t formatSize) {
  timing_.Set(timing);

  const auto sampleType =
      static_cast<YW::AudioSampleType>(QV::SDKToJQAudioSampleType(ReadAt<std::int32_t>(format, 0)));
  sampleType_.Set(sampleType, MediaPropertyState::Known);

  const auto channels = ReadAt<std::uint32_t>(format, 8);
  const bool hasLayout = ReadAt<std::int32_t>(format, 12) != 0;
  // A size of 24 leaves room for (24 - 16) / 4 = 2 codes, so a layout of 3 channels is refused.
  // The test for more than 16 keeps the unsigned subtraction from wrapping.
  const std::size_t codesRoom = formatSize > 16 ? (formatSize - 16) / sizeof(std::uint32_t) : 0;
  // The channel limit applies with or without a layout, and is checked before a list of that
  // length is allocated.
  if (channels > kMaxMediaSourceChannels || (hasLayout && channels > codesRoom)) {
    channelLayout_.Set({}, MediaPropertyState::Unavailable);
  } else if (hasLayout) {
    std::vector<std::uint32_t> codes(channels);
    if (channels > 0) std::memcpy(codes.data(), format + 16, channels * sizeof(std::uint32_t));
    channelLayout_.Set(std::move(codes), MediaPropertyState::Known);
  } else if (channels == 1) {
    channelLayout_.Set({0}, MediaPropertyState::Derived);
  } else if (channels == 2) {
    channelLayout_.Set({100, 101}, MediaPropertyState::Derived);
  } else {
    // Without a layout the list still gets one entry per channel, so GetChannelCount stays right:
    // 6 channels give six zeros, and 0 channels an empty list.
    channelLayout_.Set(std::vector<std::uint32_t>(channels, 0), MediaPropertyState::Derived);
  }

  const auto representation = ReadAt<std::int32_t>(format, 4);
  // Any other code leaves the property as it was.
  if (representation >= 1 && representation <= 3) {
    sampleRepresentation_.Set(representation, MediaPropertyState::Known);
  }
  return 0;
}

std::int32_t VideoMediaSourceProperties::QueryInterface(const com::GUID& iid, void** object) {
  return AnswerInterface<VideoMediaSourceProperties, IMediaSourceProperties, IVideoMediaSourceProperties>(
      this, iid, object, kIID_VideoMediaSourceProperties, kIID_IVideoMediaSourceProperties);
}

KWB::InterfaceRef<VideoMediaSourceProperties> VideoMediaSourceProperties::GetSelfReference() {
  return KWB::InterfaceRef<VideoMediaSourceProperties>(this);
}

// Reads a 52-byte picture record after the shared timing, with flags at 0, 12, 24, 36 and 44, each
// in front of its values.
std::int32_t VideoMediaSourceProperties::SetFromSDKInfo(const std::uint8_t* timing,
                                                        const std::uint8_t* picture) {
  timing_.Set(timing);

  const bool hasSize = ReadAt<std::int32_t>(picture, 0) != 0;
  // Read whatever the flag says, but used only when hasSize is set.
  const MediaFrameSize size{ReadAt<std::int32_t>(picture, 4), ReadAt<std::int32_t>(picture, 8)};
  if (hasSize) {
    frameSize_.Set(size, MediaPropertyState::Known);
  } else {
    frameSize_.Set({}, MediaPropertyState::Unavailable);
  }

  if (ReadAt<std::int32_t>(picture, 12) != 0) {
    secondFrameSize_.Set({ReadAt<std::int32_t>(picture, 16), ReadAt<std::int32_t>(picture, 20)},
                         MediaPropertyState::Known);
  } else if (hasSize) {
    // Without its own value, the second size takes over the first and is marked Derived.
    secondFrameSize_.Set(size, MediaPropertyState::Derived);
  } else {
    secondFrameSize_.Set({}, MediaPropertyState::Unavailable);
  }

  if (ReadAt<std::int32_t>(picture, 24) != 0) {
    pixelAspectRatio_.Set({static_cast<std::int32_t>(ReadAt<std::uint32_t>(picture, 28)),
                           static_cast<std::int32_t>(ReadAt<std::uint32_t>(picture, 32))},
                          MediaPropertyState::Known);
  } else {
    pixelAspectRatio_.Set({}, MediaPropertyState::Unavailable);
  }

  // Alpha types 1, 4 and 5 of the plug-in kit all mean "no alpha" here;
  // other codes, like every field type, are kept as the plug-in gave them.
  if (ReadAt<std::int32_t>(picture, 36) != 0) {
    const auto alpha = ReadAt<std::int32_t>(picture, 40);
    // Type 4 becomes 0 and stays Known, whereas a missing alpha type is 0 with the state
    // Unavailable; only the state tells the two apart.
    alphaType_.Set(alpha == 1 || alpha == 4 || alpha == 5 ? 0 : alpha, MediaPropertyState::Known);
  } else {
    alphaType_.Set(0, MediaPropertyState::Unavailable);
  }

  if (ReadAt<std::int32_t>(picture, 44) != 0) {
    fieldType_.Set(ReadAt<std::int32_t>(picture, 48), MediaPropertyState::Known);
  } else {
    fieldType_.Set(0, MediaPropertyState::Unavailable);
  }
  return 0;
}

}  // namespace ingesthub
