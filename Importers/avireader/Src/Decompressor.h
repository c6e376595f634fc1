#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "vfw/Vfw.h"

namespace avireader {

// One stream's Video for Windows decompressor. It is found once to learn
// whether it gives 32-bit RGB, then closed: it is opened only when frames
// are decoded, and while open it is in the process-wide pool, which may
// close it again (least recently used first) when too many are open.
// Lock order: the decompressor's lock, then the pool's; the pool only ever
// tries a decompressor's lock.
class Decompressor {
 public:
  // None for an uncompressed format, or when no decompressor takes it.
  static std::unique_ptr<Decompressor> Create(const std::vector<std::uint8_t>& sourceFormat);
  ~Decompressor();
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  bool EnsureOpen();
  // Bytes of the codec's output format, 0 when it cannot be opened.
  std::uint32_t GetOutputFormatSize();
  // The codec's output format, at 32 bits when it accepts them.
  bool GetOutputFormat(vfw::BITMAPINFOHEADER* out);
  // One frame of `size` bytes into `target`, a picture of `width` x
  // `height` at the output bit count. `indexFlags` are the frame's index
  // flags: a key frame starts the decoder afresh.
  bool Decompress(const void* data, std::uint32_t size, std::uint32_t indexFlags, std::int32_t width,
                  std::int32_t height, std::uint32_t compression, void* target);
  bool AcceptsRGB32() const { return rgb32_; }
  bool IsOpen();

  // The pool's side: ends a running sequence and closes the handle when no
  // one is decompressing with it.
  enum class CloseResult { kClosed, kWasShut, kBusy };
  CloseResult TryClose();

  // Holds the lock a decompression holds (a test's stand-in for a frame
  // being decoded on another thread).
  std::unique_lock<std::mutex> HoldForTesting() { return std::unique_lock(lock_); }

 private:
  Decompressor() = default;
  bool EnsureOpenLocked();
  const vfw::BITMAPINFOHEADER* Source() const {
    return reinterpret_cast<const vfw::BITMAPINFOHEADER*>(source_.data());
  }

  vfw::HIC handle_ = nullptr;
  std::int32_t lastWidth_ = 0, lastHeight_ = 0;
  std::uint32_t lastCompression_ = 0;
  std::vector<std::uint8_t> source_;
  bool begun_ = false;
  bool rgb32_ = false;
  std::mutex lock_;
};

}  // namespace avireader
