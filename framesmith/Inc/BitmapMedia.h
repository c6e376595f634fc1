#pragma once

#include <cstdint>
#include <string>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "KWBMessaging/Message.h"
#include "Stackroot/MediaInfo.h"
#include "Tapewell/VideoFrame.h"
#include "yulmediatypes/TickTime.h"

namespace JQ::Deprecated {

// Posted (dropped while one is still queued) on a medium's station when its
// pictures changed; it carries nothing, so a listener asks the medium again.
class MediaInfoChangedMessage : public KWB::MessageImpl<MediaInfoChangedMessage> {};

}  // namespace JQ::Deprecated

namespace QV {

// {E1EFBD08-D254-4B26-A702-3DFEDC4627EF}: the push side of a medium made in
// memory (a bitmap medium's IBitmapMedia, a push-pull medium's
// IPushPullMedia).
inline constexpr com::GUID kIID_IBitmapMedia{
    0xE1EFBD08, 0xD254, 0x4B26, {0xA7, 0x02, 0x3D, 0xFE, 0xDC, 0x46, 0x27, 0xEF}};

// Hands out the frame for `time` in `frame`; 0 or more is success, and the
// result reaches the source's caller as it is. Called with the medium's lock
// held: it must not call back into its own medium.
using BitmapFrameProvider = std::int32_t (*)(std::int32_t value, const yulmediatypes::TickTime& time,
                                             KWB::InterfaceRef<YW::IVideoFrame>& frame);

// The owner's face of a bitmap medium.
class IBitmapMedia : public KWB::KWBUnknown {
 public:
  // Replaces the picture served while no provider is set, counts a change and
  // announces it. An empty frame is refused (an input contract violation) and
  // nothing changes.
  virtual void SetFrame(KWB::InterfaceRef<YW::IVideoFrame> frame) = 0;
  // With a function every frame is asked of it (announced); null goes back to
  // the fixed picture silently.
  virtual void SetProvider(BitmapFrameProvider provider, std::int32_t value) = 0;
};

// A medium without a file: one video stream that shows `frame` (required,
// also with a provider) or what `provider` hands out, for any time. One
// reference, owned by the caller.
KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> CreateBitmapMedia(KWB::InterfaceRef<YW::IVideoFrame> frame,
                                                                BitmapFrameProvider provider,
                                                                std::int32_t providerValue,
                                                                const std::u16string& name);

}  // namespace QV
