#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Stackroot/Media.h"
#include "com/Guid.h"

namespace JQ {

// {95A86AEC-2884-4DDA-8B60-777C1551CECB}
inline constexpr com::GUID kIID_IPreviewMedia{
    0x95A86AEC, 0x2884, 0x4DDA, {0x8B, 0x60, 0x77, 0x7C, 0x15, 0x51, 0xCE, 0xCB}};
// {7F8451CE-D092-458E-B29B-E4E3E88B0916}
inline constexpr com::GUID kIID_IPreviewStream{
    0x7F8451CE, 0xD092, 0x458E, {0xB2, 0x9B, 0xE4, 0xE3, 0xE8, 0x8B, 0x09, 0x16}};

// One stream of a rendered preview file.
class IPreviewStream : public KWB::KWBUnknown {
 public:
  // The value the stream hands its preview node (-1 where the stream is
  // shown alone).
  virtual std::int32_t GetPreviewNodeValue() const = 0;
  // How the stream is to be shown: its pulldown removed, its alpha channel
  // ignored.
  virtual bool GetRemovePulldown() const { return false; }
  virtual bool GetIgnoreAlpha() const { return false; }
};

// A rendered preview file.
class IPreviewMedia : public KWB::KWBUnknown {
 public:
  // The file's stream of `mediaType` (Tapewell's media type ids); empty
  // when it has none.
  virtual KWB::InterfaceRef<KWB::KWBUnknown> GetStreamOfType(const com::GUID& mediaType) const = 0;
};

}  // namespace JQ

namespace JQ {

// {228373CE-7619-4BB3-9BF3-15832B224C68}
inline constexpr com::GUID kIID_IPreviewStreamLength{
    0x228373CE, 0x7619, 0x4BB3, {0x9B, 0xF3, 0x15, 0x83, 0x2B, 0x22, 0x4C, 0x68}};

// How long a preview stream runs.
class IPreviewStreamLength : public KWB::KWBUnknown {
 public:
  virtual std::int64_t GetPreviewStreamLength() const = 0;
  // The medium whose video the stream is; empty for a stream known only
  // by itself.
  virtual KWB::InterfaceRef<Deprecated::IMedia> GetMedia() const { return {}; }
};

// {EF42CA5E-2B9D-4041-B113-DD912B18B1FB}
inline constexpr com::GUID kIID_IPreviewNode{
    0xEF42CA5E, 0x2B9D, 0x4041, {0xB1, 0x13, 0xDD, 0x91, 0x2B, 0x18, 0xB1, 0xFB}};

// A preview node's way back to the medium it shows.
class IPreviewNode : public KWB::KWBUnknown {
 public:
  virtual std::int32_t GetMedia(KWB::InterfaceRef<Deprecated::IMedia>& out) = 0;
};

}  // namespace JQ

namespace JQ {

// {26C283B3-478F-40F8-8526-72D8154B77E9}
inline constexpr com::GUID kIID_IPreviewSource{
    0x26C283B3, 0x478F, 0x40F8, {0x85, 0x26, 0x72, 0xD8, 0x15, 0x4B, 0x77, 0xE9}};
// {227895D9-055B-421D-9CE9-F3DEBB191F42}
inline constexpr com::GUID kIID_IPreviewSourceLength{
    0x227895D9, 0x055B, 0x421D, {0x9C, 0xE9, 0xF3, 0xDE, 0xBB, 0x19, 0x1F, 0x42}};

// A source shown from a rendered preview file (its stream for a media type
// is the file's GetStreamOfType, also called GetStreamForMediaType).
class IPreviewSource : public KWB::KWBUnknown {
 public:
  virtual KWB::InterfaceRef<IPreviewMedia> GetPreviewMedia() const = 0;
};
class IPreviewSourceLength : public KWB::KWBUnknown {
 public:
  virtual std::int64_t GetPreviewSourceLength() const = 0;
};

}  // namespace JQ
