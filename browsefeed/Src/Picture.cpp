/*
 * Makes and disposes of zero-filled pictures of four bytes a pixel, with an atomic count of the
 * live ones.
 */
#include "browsefeed/Picture.h"

#include <atomic>

namespace QBF {
namespace {
std::atomic<std::int64_t> gLive{0};
constexpr int kMaxSide = 16384;
}  // namespace

Picture* NewPicture(int width, int height) {
  // The limit keeps the largest buffer at 16384 * 4 * 16384 bytes, 1 GiB.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return nullptr;
  auto* picture = new Picture;
  picture->width = width;
  picture->height = height;
  picture->stride = static_cast<std::ptrdiff_t>(width) * 4;
  picture->pixels.assign(static_cast<std::size_t>(picture->stride) * static_cast<std::size_t>(height), 0);
  gLive.fetch_add(1);
  return picture;
}

void DisposePicture(Picture* picture) {
  if (picture == nullptr) return;
  delete picture;
  gLive.fetch_sub(1);
}

std::int64_t LivePictureCount() { return gLive.load(); }

}  // namespace QBF
