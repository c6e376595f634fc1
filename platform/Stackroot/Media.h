#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Stackroot/MediaInfo.h"
#include "Tapewell/BinaryData.h"
#include "yulcore/Guid.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"

namespace JQ::Deprecated {

// {1D6E94CD-C513-4A8C-8AA1-0F560B55DB7F}
inline constexpr com::GUID kIID_IMedia{
    0x1D6E94CD, 0xC513, 0x4A8C, {0x8A, 0xA1, 0x0F, 0x56, 0x0B, 0x55, 0xDB, 0x7F}};

// A medium as the players see it: the streams of one opened file (or a part
// of them: its video or its audio), and where its time starts.
class IMedia : public KWB::KWBUnknown {
 public:
  // The medium's stream of `mediaType`; it answers the stream's interfaces
  // (the video or audio source faces). Empty when the medium has none or
  // leaves that type out.
  virtual KWB::InterfaceRef<KWB::KWBUnknown> GetStream(const yulcore::utility::Guid& mediaType) = 0;
  // The start time of the video, 0 without video.
  virtual yulmediatypes::TickTime GetStartTime() = 0;
  virtual KWB::InterfaceRef<IMediaInfo> GetMediaInfo() = 0;
  virtual std::int32_t GetStreamGroup() = 0;
};

// How the project interprets a medium's video stream. With
// `removePulldown`, a stream that reports 2:3 pulldown is shown as the film
// it carries: four fifths of its rate, progressive, each film frame whole.
struct VideoStreamInterpretation {
  bool removePulldown = false;
};

class MediaFactory {
 public:
  // A medium over opened media information. `ignoreVideo` / `ignoreAudio`
  // leave that type out; `streamIndex` picks the stream of the type kept
  // (-1: the first of each); `streamGroup` names the group the medium stands
  // for. 0 with the medium in `media`, or -1 for null media information.
  static std::int32_t CreateFileMedia(const KWB::InterfaceRef<IMediaInfo>& mediaInfo,
                                      const YW::BinaryData& privateData, const DependencyMap& metadata,
                                      const yulmediatypes::FrameRate& frameRate, bool ignoreVideo,
                                      bool ignoreAudio, std::int32_t streamIndex, std::int32_t streamGroup,
                                      KWB::InterfaceRef<IMedia>& media);
  // As above, its video stream interpreted as `video` says. A medium that
  // removes pulldown hands out its video as the project keeps it: a stream
  // answering JQ::IClipVideoStream (the rate, field order and pulldown
  // setting it is shown with) and JQ::IClipStreamSide (the importer's
  // stream, which answers every other face).
  static std::int32_t CreateFileMedia(const KWB::InterfaceRef<IMediaInfo>& mediaInfo,
                                      const YW::BinaryData& privateData, const DependencyMap& metadata,
                                      const yulmediatypes::FrameRate& frameRate, bool ignoreVideo,
                                      bool ignoreAudio, std::int32_t streamIndex, std::int32_t streamGroup,
                                      const VideoStreamInterpretation& video,
                                      KWB::InterfaceRef<IMedia>& media);
};

}  // namespace JQ::Deprecated
