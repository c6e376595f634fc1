/*
 * Translates between the plug-in kit's integer codes and the media layer's values for time bases,
 * audio, fields, alpha, pulldown, time display and render quality. The functions share no state
 * and can be called in any order. Enumerations go through a switch or a table with a fallback for
 * unlisted values, while render quality is refused with an error code instead. Time bases are
 * computed, exactly where the terms fit 32 bits and rounded otherwise.
 */
#include "Hookwell/Conversions.h"

#include <cmath>
#include <numeric>

#include "yulmediatypes/TimeDisplay.h"

namespace QV {

// A scale of 30000 with a sample size of 1001 gives 30000/1001, about 29.97 frames a second. The
// record's value field plays no part.
yulmediatypes::FrameRate ConvertTDBToFrameRate(const TDB_TimeRecord& time) {
  if (time.scale <= 0 || time.sampleSize <= 0) return yulmediatypes::kFrameRate_Zero;
  return yulmediatypes::FrameRate(time.scale, time.sampleSize);
}

// Divides the ticks in a second and the ticks in a frame by their greatest common divisor. A frame
// lasting exactly 1001/30000 of a second comes out as scale 30000 and sample size 1001, whatever
// the tick rate.
TDB_TimeRecord ConvertFrameRateToTDB(const yulmediatypes::FrameRate& rate) {
  const std::int64_t ticks = rate.GetTicksPerFrame();
  // Also keeps the division below meaningful: a rate without a positive frame length has no time
  // base, and ConvertTDBToFrameRate turns this all-zero record back into the zero rate.
  if (ticks <= 0) return {0, 0, 0};
  // Frames last ticks / kTicksPerSecond seconds: scale / sample size frames
  // a second in lowest terms.
  const std::int64_t divisor = std::gcd(yulmediatypes::kTicksPerSecond, ticks);
  const std::int64_t scale = yulmediatypes::kTicksPerSecond / divisor, sampleSize = ticks / divisor;
  if (scale <= INT32_MAX && sampleSize <= INT32_MAX)
    return {0, static_cast<std::int32_t>(scale), static_cast<std::int32_t>(sampleSize)};
  // With a scale of one million, the sample size is the frame's length in microseconds, so a frame
  // of about 0.04 seconds gets about 40000.
  constexpr std::int64_t kUnits = 1000000;
  // The conversion to double comes before the multiplication, so a large tick count cannot
  // overflow 64-bit integers here.
  const double perUnit =
      static_cast<double>(ticks) * kUnits / static_cast<double>(yulmediatypes::kTicksPerSecond);
  // A frame shorter than half a microsecond would round to 0, which reads back as no rate, so 1 is
  // the least. The upper bound keeps the cast to 32 bits defined; it takes effect for frames
  // longer than about 2147 seconds.
  const double rounded = std::max(1.0, std::min<double>(INT32_MAX, std::round(perUnit)));
  return {0, static_cast<std::int32_t>(kUnits), static_cast<std::int32_t>(rounded)};
}

JQAudioSampleType SDKToJQAudioSampleType(std::int32_t sampleType) {
  switch (sampleType) {
    case kCvAudioSampleType_8BitInt:
      return JQAudioSampleType::k8BitInt;
    case kCvAudioSampleType_16BitInt:
      return JQAudioSampleType::k16BitInt;
    case kCvAudioSampleType_24BitInt:
      return JQAudioSampleType::k24BitInt;
    case kCvAudioSampleType_32BitInt:
      return JQAudioSampleType::k32BitInt;
    case kCvAudioSampleType_32BitFloat:
      return JQAudioSampleType::k32BitFloat;
    case kCvAudioSampleType_64BitFloat:
      return JQAudioSampleType::k64BitFloat;
    case kCvAudioSampleType_Compressed:
      return JQAudioSampleType::kCompressed;
    default:
      return JQAudioSampleType::kUnknown;
  }
}

yulmediatypes::FieldType SDKToJQFieldType(std::int32_t fieldType) {
  switch (fieldType) {
    case kCvFieldType_Progressive:
      return yulmediatypes::kFieldType_Progressive;
    case kCvFieldType_UpperFirst:
      return yulmediatypes::kFieldType_UpperFirst;
    case kCvFieldType_LowerFirst:
      return yulmediatypes::kFieldType_LowerFirst;
    default:
      return yulmediatypes::kFieldType_Unknown;
  }
}

// Mirrors SDKToJQFieldType, so the three known field orders survive a round trip. A new order
// needs a case in both switches.
std::int32_t JQToSDKFieldType(yulmediatypes::FieldType fieldType) {
  switch (fieldType) {
    case yulmediatypes::kFieldType_Progressive:
      return kCvFieldType_Progressive;
    case yulmediatypes::kFieldType_UpperFirst:
      return kCvFieldType_UpperFirst;
    case yulmediatypes::kFieldType_LowerFirst:
      return kCvFieldType_LowerFirst;
    default:
      return kCvFieldType_Unknown;
  }
}

std::int32_t JQToSDKAudioChannelType(std::uint32_t channelType) {
  switch (channelType) {
    case YW::kAudioChannelType_Mono:
      return 1;
    case YW::kAudioChannelType_Stereo:
      return 2;
    case YW::kAudioChannelType_51:
      return 3;
    default:
      return 0;
  }
}

std::int8_t JQToSDKAlphaType(yulmediatypes::AlphaChannel alpha, std::uint32_t matte) {
  switch (alpha) {
    case yulmediatypes::kAlphaChannel_Straight:
      return kCvAlphaType_Straight;
    case yulmediatypes::kAlphaChannel_Premultiplied:
      // The mask drops the top byte, so 0xFF000000 still counts as black while 0x00FF0000 counts
      // as a colour. The matte is ignored for other kinds of alpha.
      return (matte & 0xFFFFFFu) == 0 ? kCvAlphaType_PremultipliedBlack : kCvAlphaType_PremultipliedColor;
    default:
      return kCvAlphaType_None;
  }
}

yulmediatypes::PulldownCadence SDKToYULPulldownCadence(std::int32_t cadence) {
  switch (cadence) {
    case kCvPulldownCadence_AA:
      return yulmediatypes::kPulldownCadence_AA;
    case kCvPulldownCadence_BB:
      return yulmediatypes::kPulldownCadence_BB;
    case kCvPulldownCadence_BC:
      return yulmediatypes::kPulldownCadence_BC;
    case kCvPulldownCadence_CD:
      return yulmediatypes::kPulldownCadence_CD;
    case kCvPulldownCadence_DD:
      return yulmediatypes::kPulldownCadence_DD;
    default:
      return yulmediatypes::kPulldownCadence_None;
  }
}

// Inverse of SDKToYULPulldownCadence; a cadence added to one switch but not the other would be
// lost on the way back.
std::int32_t YULToSDKPulldownCadence(yulmediatypes::PulldownCadence cadence) {
  switch (cadence) {
    case yulmediatypes::kPulldownCadence_AA:
      return kCvPulldownCadence_AA;
    case yulmediatypes::kPulldownCadence_BB:
      return kCvPulldownCadence_BB;
    case yulmediatypes::kPulldownCadence_BC:
      return kCvPulldownCadence_BC;
    case yulmediatypes::kPulldownCadence_CD:
      return kCvPulldownCadence_CD;
    case yulmediatypes::kPulldownCadence_DD:
      return kCvPulldownCadence_DD;
    default:
      return kCvPulldownCadence_None;
  }
}

std::int32_t TimeDisplayToSDKTimeFormat(std::int32_t display) {
  using namespace yulmediatypes;
  static constexpr struct {
    std::int32_t display;
    std::int32_t format;
  } kTable[] = {
      {kTimeDisplay_24Timecode, kCvTimeFormat_24Timecode},
      {kTimeDisplay_25Timecode, kCvTimeFormat_25Timecode},
      {kTimeDisplay_2997DropTimecode, kCvTimeFormat_2997DropTimecode},
      {kTimeDisplay_2997NonDropTimecode, kCvTimeFormat_2997NonDropTimecode},
      {kTimeDisplay_30Timecode, kCvTimeFormat_30Timecode},
      {kTimeDisplay_50Timecode, kCvTimeFormat_50Timecode},
      {kTimeDisplay_5994DropTimecode, kCvTimeFormat_5994DropTimecode},
      {kTimeDisplay_5994NonDropTimecode, kCvTimeFormat_5994NonDropTimecode},
      {kTimeDisplay_60Timecode, kCvTimeFormat_60Timecode},
      {kTimeDisplay_Frames, kCvTimeFormat_Frames},
      {kTimeDisplay_23976Timecode, kCvTimeFormat_23976Timecode},
      {kTimeDisplay_16mmFeetFrames, kCvTimeFormat_16mmFeetFrames},
      {kTimeDisplay_35mmFeetFrames, kCvTimeFormat_35mmFeetFrames},
      {kTimeDisplay_AudioSamplesTimecode, kCvTimeFormat_AudioSamples},
      {kTimeDisplay_AudioMsTimecode, kCvTimeFormat_AudioMilliseconds},
  };
  // The first matching row wins. A display added to the media layer without a row here is reported
  // as frames, with no error to show it.
  for (const auto& row : kTable)
    if (row.display == display) return row.format;
  return kCvTimeFormat_Frames;
}

std::int32_t ConvertAndValidateForRenderSDKToJQQuality(std::int32_t quality,
                                                       yulmediatypes::RenderQuality& out) {
  // Checked before the cast so that `out` receives nothing outside the range: 3 becomes 4, while 0
  // and 5 are refused.
  if (quality < 1 || quality > 4) return -1;
  out = static_cast<yulmediatypes::RenderQuality>(quality + 1);
  return 0;
}

}  // namespace QV
