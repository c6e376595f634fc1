#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Decompressor.h"
#include "vfw/Vfw.h"

namespace avireader {

class VfWFileReader;

// A decoded picture: the bitmap header of its rows (bottom-up for a
// positive height), the rows, and their stride.
struct DecodedPicture {
  vfw::BITMAPINFOHEADER header;
  const std::uint8_t* palette = nullptr;  // 256 entries for 8 bits
  const std::uint8_t* bits = nullptr;
  std::int32_t rowBytes = 0;
};

// The video of a file whose frames are neither DV nor packed YUV: through
// its decompressor, or as stored for an uncompressed bitmap stream. With an
// index that tells key frames, decoded pictures stay in one target, so that
// a frame after the last one decoded continues from it.
class VideoDecoder {
 public:
  explicit VideoDecoder(const VfWFileReader& reader) : reader_(reader) {}

  // 0, kAviCompressor when nothing decodes the format, kAviMemory.
  std::int32_t Init();
  // Frame `frame` (relative to the stream's start): 0, -1 for an empty
  // frame of an uncompressed stream, or the reader's error.
  std::int32_t DecodeFrame(std::int64_t frame, DecodedPicture* picture);
  std::int64_t LastDecoded() const { return lastDecoded_; }
  Decompressor* GetDecompressor() const { return decompressor_.get(); }
  // Frames handed to the decompressor so far.
  std::uint64_t Decompressed() const { return decompressed_; }

 private:
  std::int32_t RowBytes() const;

  const VfWFileReader& reader_;
  std::vector<std::uint8_t> outputFormat_;  // header, then the palette
  std::int64_t lastDecoded_ = -1;
  bool persistent_ = false;
  std::vector<std::uint8_t> target_;
  std::vector<std::uint8_t> read_;
  std::unique_ptr<Decompressor> decompressor_;
  std::uint64_t decompressed_ = 0;
};

}  // namespace avireader
