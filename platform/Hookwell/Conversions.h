#pragma once

#include <cstdint>

#include "ImporterSDK.h"
#include "Tapewell/AudioTypes.h"
#include "yulmediatypes/AlphaChannel.h"
#include "yulmediatypes/FieldType.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/Pulldown.h"
#include "yulmediatypes/RenderQuality.h"

namespace QV {

// The backend's audio sample types.
enum class JQAudioSampleType : std::int32_t {
  kUnknown = 0,
  k8BitInt = 1,
  k16BitInt = 2,
  k24BitInt = 3,
  k32BitInt = 4,
  k32BitFloat = 5,
  k64BitFloat = 6,
  kCompressed = 7,
};

// Between the plug-in kit's codes (ImporterSDK.h) and the media layer's
// values; the tables stand in this folder's README. Values one side does not
// know go to that side's "unknown" (or "none") value.

// The rate of a time base: scale / sample size frames a second; the zero
// rate for a scale or sample size that is not positive.
yulmediatypes::FrameRate ConvertTDBToFrameRate(const TDB_TimeRecord& time);
// The time base of a rate in lowest terms (value 0); a rate whose exact
// terms do not fit 32 bits comes as the nearest rate over 1000000 units.
TDB_TimeRecord ConvertFrameRateToTDB(const yulmediatypes::FrameRate& rate);
JQAudioSampleType SDKToJQAudioSampleType(std::int32_t sampleType);
yulmediatypes::FieldType SDKToJQFieldType(std::int32_t fieldType);
std::int32_t JQToSDKFieldType(yulmediatypes::FieldType fieldType);
// The kit's channel layout code of a media layer layout: 1 mono, 2 stereo,
// 3 5.1; 0 for a layout the kit has no code for.
std::int32_t JQToSDKAudioChannelType(std::uint32_t channelType);
// Premultiplied alpha over black and over another `matte` colour (0x00RRGGBB)
// have codes of their own.
std::int8_t JQToSDKAlphaType(yulmediatypes::AlphaChannel alpha, std::uint32_t matte);
yulmediatypes::PulldownCadence SDKToYULPulldownCadence(std::int32_t cadence);
// The other way: the kit's code of a cadence; 0 for none or an unknown one.
std::int32_t YULToSDKPulldownCadence(yulmediatypes::PulldownCadence cadence);
// The kit's render qualities 1 to 4 are the media layer's 2 to 5: 0 and
// `out` set; -1 and `out` untouched for any other value.
std::int32_t ConvertAndValidateForRenderSDKToJQQuality(std::int32_t quality,
                                                       yulmediatypes::RenderQuality& out);
// A time display code (yulmediatypes::TimeDisplay) as a kit time format;
// frames for a display the kit has no format for.
std::int32_t TimeDisplayToSDKTimeFormat(std::int32_t display);

}  // namespace QV
