#pragma once

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Stackroot/MediaInfo.h"
#include "Tapewell/BinaryData.h"
#include "yulmediatypes/FieldType.h"
#include "yulmediatypes/FrameRate.h"

namespace JQ {

// {7F8451CE-D092-458E-B29B-E4E3E88B0916}
inline constexpr com::GUID kIID_IClipVideoStream{
    0x7F8451CE, 0xD092, 0x458E, {0xB2, 0x9B, 0xE4, 0xE3, 0xE8, 0x8B, 0x09, 0x16}};

// A clip's video stream as the clip plays it: the rate and field order it is
// interpreted at, whether it takes 2:3 pulldown out, and the settings that
// go with every request to its source.
class IClipVideoStream : public KWB::KWBUnknown {
 public:
  virtual yulmediatypes::FrameRate GetFrameRate() = 0;
  virtual bool RemovesPulldown() = 0;
  // kFieldType_Any (4): as the sequence.
  virtual yulmediatypes::FieldType GetFieldType() = 0;
  virtual YW::BinaryData GetRenderContext() = 0;
};

// {228373CE-7619-4BB3-9BF3-15832B224C68}
inline constexpr com::GUID kIID_IClipStreamSide{
    0x228373CE, 0x7619, 0x4BB3, {0x9B, 0xF3, 0x15, 0x83, 0x2B, 0x22, 0x4C, 0x68}};

// The media side of a clip's video stream (the same object answers both
// faces): the source its frames come from, its media and the media's rate.
class IClipStreamSide : public KWB::KWBUnknown {
 public:
  // May be empty.
  virtual KWB::InterfaceRef<KWB::KWBUnknown> GetSource() = 0;
  // May be empty; its IsPending says whether the importer still prepares
  // the file.
  virtual KWB::InterfaceRef<Deprecated::IMediaInfo> GetMediaInfo() = 0;
  virtual yulmediatypes::FrameRate GetMediaFrameRate() = 0;

  // What GetSource and GetMediaInfo answer, lent instead of counted: for
  // callers that ask on every frame and already hold the side. Whatever a
  // side lends stays alive as long as the side does, so a side that changes
  // its source or media keeps the ones it lent until it goes. A caller that
  // compares a lent pointer with one it was lent before sees a change: two
  // objects lent by one live side never share an address.
  virtual KWB::KWBUnknown* LendSource() = 0;
  virtual Deprecated::IMediaInfo* LendMediaInfo() = 0;
};

}  // namespace JQ
