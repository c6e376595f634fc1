#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "Tapewell/VideoFrame.h"

namespace QV {

// The application's fixed still images (pictures for pending or offline
// media, the icon of a sound-only clip), served by image id. The pictures
// come from one provider function that the application registers at
// start-up and unregisters at shut-down.
class StaticImageFactory {
 public:
  // Gives the frame of an image id, or an empty reference. May be called on
  // any thread.
  using StillImageProvider = KWB::InterfaceRef<YW::IVideoFrame> (*)(std::int32_t imageId);

  // Replaces the provider; null unregisters it.
  static void Register(StillImageProvider provider);
  // The registered provider, or null.
  static StillImageProvider GetProvider();
};

}  // namespace QV
