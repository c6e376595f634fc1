/*
 * Declares how a caller gets a description of one file of a clip as UTF-16 lines of text, and its
 * data rate as a list of samples. Both calls name the file by the clip's binary data and a file
 * index, and hand their results back through a vector passed by reference, beside an integer
 * result.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KWBFoundation/KWBUnknown.h"
#include "Tapewell/BinaryData.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/TickTime.h"

namespace JQ::Deprecated {

// {75ADDFF0-5F46-4E00-BA7F-75D7EA859049}
inline constexpr com::GUID kIID_IMediaAnalysis{
    0x75ADDFF0, 0x5F46, 0x4E00, {0xBA, 0x7F, 0x75, 0xD7, 0xEA, 0x85, 0x90, 0x49}};

// One sample of a file's data rate.
struct DataRateSample {
  // A sample carries its own start and duration, so samples need not be equally long. One left at
  // its defaults covers no time and has no size.
  yulmediatypes::TickTime start = 0;
  yulmediatypes::TickTime duration = 0;
  std::uint32_t size = 0;
  bool keyFrame = false;
};

// The properties of a media file as lines of text, and its data rate.
class IMediaAnalysis : public KWB::KWBUnknown {
 public:
  virtual std::int32_t GetAnalysisText(const YW::BinaryData& clip, std::int32_t fileIndex,
                                       std::int32_t unused, const yulmediatypes::FrameRate& projectAudioRate,
                                       std::vector<std::u16string>& lines, bool showInterpretedAspect,
                                       const yulmediatypes::PixelAspectRatio& interpretedAspect,
                                       std::int32_t videoTimeDisplay, std::int32_t audioTimeDisplay,
                                       bool hasPulldown) = 0;
  virtual bool CanGetDataRateAnalysis() = 0;
  virtual std::int32_t GetDataRateAnalysis(const YW::BinaryData& clip, std::int32_t fileIndex,
                                           std::vector<DataRateSample>& samples, std::int32_t* value) = 0;
};

}  // namespace JQ::Deprecated
