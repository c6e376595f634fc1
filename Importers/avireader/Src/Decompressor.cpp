/*
 * Drives a Video for Windows codec that the pool may shut between any two calls. Create keeps a
 * bounded copy of the stream's format, probes the codec and lets it go. The calls that need the
 * codec take the lock, open it again if it is shut, and use the handle while still holding the
 * lock. The first Decompress begins a sequence, and a change of picture size or compression begins
 * a new one.
 */
#include "Decompressor.h"

#include <cstring>

#include "DecompressorPool.h"
#include "VfWFileReader.h"

namespace avireader {

namespace {

// Rows are padded to four bytes: 5 pixels at 24 bits take (120 + 31) / 32 * 4 = 16 bytes. A
// negative height, a top-down picture, counts by its magnitude.
std::uint32_t ImageSize(std::int32_t width, std::int32_t height, int bits) {
  const std::int64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
  return static_cast<std::uint32_t>((static_cast<std::int64_t>(width) * bits + 31) / 32 * 4 * rows);
}

vfw::HIC Locate(const vfw::BITMAPINFOHEADER* source) {
  return vfw::ICLocate(vfw::ICTYPE_VIDEO, 0, source, nullptr, vfw::ICMODE_DECOMPRESS);
}

}  // namespace

std::unique_ptr<Decompressor> Decompressor::Create(const std::vector<std::uint8_t>& sourceFormat) {
  if (sourceFormat.size() < sizeof(vfw::BITMAPINFOHEADER)) return nullptr;
  vfw::BITMAPINFOHEADER header;
  std::memcpy(&header, sourceFormat.data(), sizeof(header));
  if (header.biCompression == vfw::BI_RGB) return nullptr;
  // The header with what its size covers (codec data), and an 8-bit
  // format's palette, within what the file holds.
  std::size_t keep = std::max<std::size_t>(sizeof(header), header.biSize);
  if (header.biBitCount == 8)
    keep += static_cast<std::size_t>(std::min<std::uint32_t>(header.biClrUsed, 256)) * 4;
  keep = std::min(keep, sourceFormat.size());
  std::unique_ptr<Decompressor> d(new Decompressor);
  d->source_.assign(sourceFormat.begin(), sourceFormat.begin() + static_cast<std::ptrdiff_t>(keep));
  auto* source = reinterpret_cast<vfw::BITMAPINFOHEADER*>(d->source_.data());
  // The header must not claim more bytes than were kept, or a codec going by biSize would read
  // past the copy: a biSize of 60 with 44 bytes in the file becomes 44.
  source->biSize = static_cast<std::uint32_t>(std::min<std::size_t>(source->biSize, keep));
  vfw::HIC found = Locate(d->Source());
  if (found == nullptr && DecompressorPool::Instance().CloseOldest()) found = Locate(d->Source());
  if (found == nullptr) return nullptr;
  vfw::BITMAPINFOHEADER rgb32;
  rgb32.biWidth = header.biWidth;
  rgb32.biHeight = header.biHeight;
  rgb32.biBitCount = 32;
  rgb32.biSizeImage = ImageSize(header.biWidth, header.biHeight, 32);
  d->rgb32_ =
      vfw::ICSendMessage(found, vfw::ICM_DECOMPRESS_QUERY, reinterpret_cast<std::uintptr_t>(d->Source()),
                         reinterpret_cast<std::uintptr_t>(&rgb32)) == vfw::ICERR_OK;
  // Opened again when frames are wanted.
  vfw::ICClose(found);
  return d;
}

Decompressor::~Decompressor() {
  std::lock_guard hold(lock_);
  // Waiting for the pool's lock here cannot deadlock: a pool thread that reaches this decompressor
  // only tries its lock, gets kBusy and moves on.
  DecompressorPool::Instance().Remove(this);
  if (handle_ != nullptr) {
    if (begun_) vfw::ICSendMessage(handle_, vfw::ICM_DECOMPRESS_END, 0, 0);
    vfw::ICClose(handle_);
  }
}

bool Decompressor::IsOpen() {
  std::lock_guard hold(lock_);
  return handle_ != nullptr;
}

// True does not last: the pool may close the handle as soon as the lock is dropped, so the methods
// that use the handle call EnsureOpenLocked under their own lock.
bool Decompressor::EnsureOpen() {
  std::lock_guard hold(lock_);
  return EnsureOpenLocked();
}

// The caller must hold lock_, which is not recursive.
bool Decompressor::EnsureOpenLocked() {
  DecompressorPool& pool = DecompressorPool::Instance();
  if (handle_ != nullptr) {
    pool.Touch(this);
    return true;
  }
  handle_ = Locate(Source());
  // Closing one pooled codec helps when the codec allows no further instance. Passing this
  // decompressor as the exception keeps the pool from trying a lock this thread already holds.
  if (handle_ == nullptr && pool.CloseOldest(this)) handle_ = Locate(Source());
  if (handle_ == nullptr) return false;
  begun_ = false;
  pool.Add(this);
  return true;
}

// The pool calls this with its own lock held, so it must neither wait nor call back into the pool,
// which drops the entry itself.
Decompressor::CloseResult Decompressor::TryClose() {
  std::unique_lock hold(lock_, std::try_to_lock);
  if (!hold.owns_lock()) return CloseResult::kBusy;
  if (handle_ == nullptr) return CloseResult::kWasShut;
  if (begun_) vfw::ICSendMessage(handle_, vfw::ICM_DECOMPRESS_END, 0, 0);
  // The next handle knows nothing of this sequence, so Decompress has to begin one again.
  begun_ = false;
  vfw::ICClose(handle_);
  handle_ = nullptr;
  return CloseResult::kClosed;
}

std::uint32_t Decompressor::GetOutputFormatSize() {
  std::lock_guard hold(lock_);
  if (!EnsureOpenLocked()) return 0;
  const vfw::LRESULT size = vfw::ICSendMessage(handle_, vfw::ICM_DECOMPRESS_GET_FORMAT,
                                               reinterpret_cast<std::uintptr_t>(Source()), 0);
  // A negative answer is an error code, not a size.
  return size > 0 ? static_cast<std::uint32_t>(size) : 0;
}

bool Decompressor::GetOutputFormat(vfw::BITMAPINFOHEADER* out) {
  std::lock_guard hold(lock_);
  if (!EnsureOpenLocked()) return false;
  if (vfw::ICSendMessage(handle_, vfw::ICM_DECOMPRESS_GET_FORMAT, reinterpret_cast<std::uintptr_t>(Source()),
                         reinterpret_cast<std::uintptr_t>(out)) != vfw::ICERR_OK)
    return false;
  if (rgb32_) {
    out->biBitCount = 32;
    out->biSizeImage = ImageSize(out->biWidth, out->biHeight, 32);
  }
  return true;
}

bool Decompressor::Decompress(const void* data, std::uint32_t size, std::uint32_t indexFlags,
                              std::int32_t width, std::int32_t height, std::uint32_t compression,
                              void* target) {
  std::lock_guard hold(lock_);
  if (!EnsureOpenLocked()) return false;
  auto* source = reinterpret_cast<vfw::BITMAPINFOHEADER*>(source_.data());
  source->biSizeImage = size;
  vfw::BITMAPINFOHEADER output;
  output.biWidth = width;
  output.biHeight = height;
  output.biBitCount = rgb32_ ? 32 : source->biBitCount;
  output.biCompression = compression;
  output.biSizeImage = ImageSize(width, height, output.biBitCount);
  // The codec was set up for one output picture, so going from 720 x 576 to 360 x 288 ends the
  // sequence and begins another. If the codec refuses to begin, begun_ stays false and the next
  // frame tries again.
  if (begun_ && (width != lastWidth_ || height != lastHeight_ || compression != lastCompression_)) {
    vfw::ICSendMessage(handle_, vfw::ICM_DECOMPRESS_END, 0, 0);
    begun_ = false;
  }
  if (!begun_ &&
      vfw::ICSendMessage(handle_, vfw::ICM_DECOMPRESS_BEGIN, reinterpret_cast<std::uintptr_t>(source),
                         reinterpret_cast<std::uintptr_t>(&output)) == vfw::ICERR_OK) {
    begun_ = true;
    lastWidth_ = width;
    lastHeight_ = height;
    lastCompression_ = compression;
  }
  if (!begun_) return false;
  // The index's key-frame flag in the decompressor's terms.
  const std::uint32_t flags = (indexFlags & kKeyFrameFlag) != 0 ? 0 : vfw::ICDECOMPRESS_NOTKEYFRAME;
  return vfw::ICDecompress(handle_, flags, source, data, &output, target) == vfw::ICERR_OK;
}

}  // namespace avireader
