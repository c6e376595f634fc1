#pragma once

#include <functional>

#include "browsefeed/Picture.h"

namespace QBF {

// The application's still image that stands for every clip of a card whose
// stream files have no picture of their own.
inline constexpr int kClipStillImage = 10000;

// Gives the application's still image `imageId` conformed to width x height,
// as a new picture, or null. Its rows come bottom first, as the pixel library
// hands over a video frame; the thumbnail makers turn them over.
using StillImageLoader = std::function<Picture*(int imageId, int width, int height)>;

// Replaces the loader; an empty one restores the standard loader, which asks
// the render library's still-image factory.
void SetStillImageLoader(StillImageLoader loader);
Picture* LoadStillImage(int imageId, int width, int height);

// A copy of `picture` upside down, or null; `picture` is disposed of.
Picture* FlipThumbnailRows(Picture* picture);

}  // namespace QBF
