/*
 * Builds textures in layers and keeps them on a linked chain. Loading decodes a file into a
 * bitmap, the bitmap step shrinks and copies it, and the creation step gets an object from the
 * derived class, tries the formats and links it. The chain adds no reference of its own: callers
 * own what they receive. One lock guards the chain and the image I/O pointer, while decoding and
 * pixel copying run outside it.
 */
#include "mezzanine/ui/UITextureManager.h"

#include "framework/os/MyStream.h"
#include "framework/os/OpenFile.h"
#include "framework/property/ClassRegistry.h"
#include "mediafiles/imageio/ImageIOIds.h"
#include "mezzanine/ui/UITexture.h"
#include "picture/PictureHalving.h"
#include "picture/RowConverter.h"

namespace qd::ui {
namespace {

// Lowers A-Z and the Latin-1 capitals, which lie 32 below their small letters: 0xC9 becomes 0xE9.
// 0xD7 is the multiplication sign inside that range and has no small form, so it stays.
char16_t Fold(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 32);
  return c;
}

bool SameName(const std::u16string& a, const char16_t* b) {
  std::size_t i = 0;
  for (; i < a.size(); ++i)
    if (b[i] == 0 || Fold(a[i]) != Fold(b[i])) return false;
  // Both names must end together, or a stored name that is only the beginning of the path would
  // match.
  return b[i] == 0;
}

// A copy of `src` at half its width, height or both, in its own memory.
bool Halve(bitmap::bitmap_t* dst, const bitmap::bitmap_t& src, bool width, bool height) {
  dst->Reset();
  // Odd sides round down: a width of 1025 becomes 512.
  dst->width = width ? src.width / 2 : src.width;
  dst->height = height ? src.height / 2 : src.height;
  dst->fourcc = src.fourcc;
  dst->bytesPerPixel = src.bytesPerPixel;
  dst->SetStride(16);
  if (!dst->Allocate()) return false;
  if (width && height)
    bitmap::HalveBoth(dst, &src);
  else if (width)
    bitmap::HalveWidth(dst, &src);
  else
    bitmap::HalveHeight(dst, &src);
  return true;
}

}  // namespace

UITextureManager::UITextureManager() { ImageIO(); }

qd::imageio::IImageIOManager* UITextureManager::ImageIO() {
  qd::os::CriticalSectionLock l(lock);
  // A failed creation leaves the pointer null, so the next call tries again. The caller gets no
  // extra reference; the destructor releases the only one.
  if (imageIO == nullptr) {
    void* object = nullptr;
    if (QDCoCreateInstance(qd::imageio::kCLSID_ImageIOManager, qd::imageio::kIID_IImageIOManager, &object) >=
        0)
      imageIO = static_cast<qd::imageio::IImageIOManager*>(object);
  }
  return imageIO;
}

UITextureManager::~UITextureManager() {
  // Textures still alive forget their manager.
  {
    qd::os::CriticalSectionLock l(lock);
    // With the owner cleared, a texture that outlives the manager no longer points at it when it
    // is destroyed.
    for (UITexture* t = textures; t; t = t->next) t->owner = nullptr;
    textures = nullptr;
  }
  if (imageIO) imageIO->Release();
}

UITexture* UITextureManager::CreateTexture(std::uint32_t width, std::uint32_t height,
                                           const std::uint32_t* formats, std::uint32_t count,
                                           std::uint32_t mode) {
  qd::os::CriticalSectionLock l(lock);
  UITexture* t = CreateTextureObject();
  if (t == nullptr) return nullptr;
  const std::uint32_t none = 0;
  if (formats == nullptr || count == 0) formats = &none, count = 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The same object is tried with each format in turn and linked only after one succeeds, so a
    // walk of the chain does not meet a texture without its size and pixels.
    if (t->Init(width, height, formats[i], mode) == 0) {
      t->next = textures;
      textures = t;
      return t;
    }
  }
  t->owner = nullptr;  // never linked
  t->Release();
  return nullptr;
}

UITexture* UITextureManager::CreateTextureFromBitmap(const bitmap::bitmap_t& bitmap, std::uint32_t format) {
  if (format == 0) format = bitmap.fourcc;
  // Large pictures are halved until they fit about 1024 pixels.
  bitmap::bitmap_t work[2];
  const bitmap::bitmap_t* src = &bitmap;
  int next = 0;
  if (bitmap.width > 1024 || bitmap.height > 1024) {
    // The ratios say how far each side exceeds 1024; 0 means that side is left alone. The sides
    // shrink independently, so proportions may change: 3000 x 1500 becomes 1500 x 750, then only
    // the width is halved, giving 750 x 750.
    double sx = bitmap.width > 1024 ? bitmap.width / 1024.0 : 0.0;
    double sy = bitmap.height > 1024 ? bitmap.height / 1024.0 : 0.0;
    while (sx > 1) {
      sx /= 2;
      const bool both = sy > 1;
      if (both) sy /= 2;
      if (!Halve(&work[next], *src, true, both)) return nullptr;
      src = &work[next];
      // The two buffers take turns, so the picture being read is not the one being written in the
      // next round.
      next ^= 1;
    }
    if (sy > 1) {
      if (!Halve(&work[next], *src, false, true)) return nullptr;
      src = &work[next];
    }
  }
  // The bitmap's own format is the fallback when the wanted one is refused, so the converter below
  // is chosen by the texture's actual format.
  const std::uint32_t formats[2] = {format, src->fourcc};
  UITexture* t = CreateTexture(src->width, src->height, formats, 2, 0);
  if (t == nullptr) return nullptr;
  bitmap::bitmap_t frame;
  const bitmap::RowConverter convert = bitmap::GetRowConverter(t->format, src->fourcc);
  const bool locked = t->LockFrame(&frame, true);
  if (locked && convert) {
    const bool bottomUp = (src->flags & bitmap::bitmap_t::kBottomUp) != 0;
    for (std::uint32_t y = 0; y < src->height; ++y) {
      // Texture rows run from the top, so a bottom-up bitmap is read backwards: with 4 rows, y 0
      // takes row 3.
      const std::uint32_t row = bottomUp ? src->height - 1 - y : y;
      convert(frame.planes[0] + static_cast<std::ptrdiff_t>(y) * frame.rowBytes[0],
              src->planes[0] + static_cast<std::ptrdiff_t>(row) * src->rowBytes[0], src->width);
    }
  }
  t->Unlock();
  if (!locked || !convert) {
    t->Release();
    return nullptr;
  }
  return t;
}

UITexture* UITextureManager::LoadTexture(const char16_t* path, std::uint32_t format) {
  if (path == nullptr) return nullptr;
  if (format == 0) format = d3d9::D3DFMT_A8R8G8B8;
  {
    qd::os::CriticalSectionLock l(lock);
    // Only textures loaded by path carry a name. The format plays no part in the match, so a later
    // load asking for another format still gets the existing texture.
    for (UITexture* t = textures; t; t = t->next)
      if (!t->name.empty() && SameName(t->name, path)) {
        t->AddRef();
        return t;
      }
  }
  qd::imageio::IImageIOManager* io = ImageIO();
  if (io == nullptr) return nullptr;
  qd::os::MyStream* stream = qd::os::CreateFileStream(qd::os::OpenFile(path, 1));
  if (stream == nullptr) return nullptr;
  bitmap::bitmap_t picture;
  const com::HRESULT hr = io->LoadImage(stream, &picture, nullptr, nullptr);
  stream->Release();
  if (hr < 0 || !picture.HasPixels()) return nullptr;
  UITexture* t = CreateTextureFromBitmap(picture, format);
  if (t) t->name = path;
  return t;
}

void UITextureManager::RemoveTexture(UITexture* texture) {
  qd::os::CriticalSectionLock l(lock);
  // Walking the links rather than the textures lets the head be removed like any other; a texture
  // that is not in the chain changes nothing.
  for (UITexture** p = &textures; *p; p = &(*p)->next)
    if (*p == texture) {
      *p = texture->next;
      texture->next = nullptr;
      return;
    }
}

void UITextureManager::ForgetDevice(d3d9::IDirect3DDevice9* device) {
  qd::os::CriticalSectionLock l(lock);
  // The slots are freed too, so that devices made later (as after every loss
  // of a monitor-sized device) always find one.
  for (UITexture* t = textures; t; t = t->next) {
    // The textures must go first: once the slot is free, a lookup by device no longer finds them
    // to release.
    t->ReleaseDevice(device);
    t->ForgetSlot(device);
  }
}

void UITextureManager::ReleaseDeviceTextures(d3d9::IDirect3DDevice9* device) {
  qd::os::CriticalSectionLock l(lock);
  // Direct3D 9 cannot reset a device while default-pool textures exist, and video and
  // render-target textures live there. The slots stay with the device, unlike in ForgetDevice.
  for (UITexture* t = textures; t; t = t->next) t->InvalidateDevice(device);
}

}  // namespace qd::ui
