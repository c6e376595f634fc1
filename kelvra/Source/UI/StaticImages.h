#pragma once

#include <cstdint>
#include <string>

#include "KWBFoundation/InterfaceRef.h"
#include "Tapewell/VideoFrame.h"

class QImage;

namespace kelvra::ui {

// The application's still images for the render library's still-image
// factory: image ids name pictures ("png" resources of the program), which
// the provider decodes and hands over as BGRA video frames. The provider
// runs on whatever thread asks (media browser and importer workers).

// Sets up what the provider reads and registers it with the factory.
void RegisterStaticImages();
// Unregisters the provider first, then lets go of what it read.
void UnregisterStaticImages();

// The frame of an image id, or an empty `frame` when there is none. Never
// throws: a failed conversion's error report ends in no frame.
void ProvideStaticImage(KWB::InterfaceRef<YW::IVideoFrame>& frame, std::int32_t imageId);
// The picture name of an image id, empty for ids without a picture.
std::u16string GetStaticImageName(std::int32_t imageId);
// A decoded picture as a BGRA frame with square pixels. A null or empty
// picture is reported as an invalid type conversion (level 1, which
// throws); a frame that cannot be made or filled leaves `frame` empty.
void ConvertOSImageToVideoFrame(const QImage* image, KWB::InterfaceRef<YW::IVideoFrame>& frame);

}  // namespace kelvra::ui
