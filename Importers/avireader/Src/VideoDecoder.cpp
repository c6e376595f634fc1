/*
 * Turns stored video frames into pictures with a bitmap header, through a decompressor when one
 * takes the format and as stored when the stream is plain RGB. Init has to succeed first, since it
 * fixes the output header that DecodeFrame and RowBytes work from. DecodeFrame starts at a key
 * frame, or goes on from the last decoded frame, and runs the chunks up to the one asked for. The
 * bits it hands out point into the decoder's own buffers, so they hold only until the next call.
 */
#include "VideoDecoder.h"

#include <algorithm>
#include <cstring>

#include "VfWFileReader.h"

namespace avireader {

namespace {

// Copies the header out instead of casting the byte pointer, so alignment does not matter. The
// vector must hold at least a whole header; Init checks that for the source format.
vfw::BITMAPINFOHEADER HeaderOf(const std::vector<std::uint8_t>& format) {
  vfw::BITMAPINFOHEADER header;
  std::memcpy(&header, format.data(), sizeof(header));
  return header;
}

}  // namespace

// Rows are padded to four bytes: 5 pixels of 24 bits give (120 + 31) / 8 = 18, then 18 / 4 * 4 =
// 16 for 15 bytes of pixels.
std::int32_t VideoDecoder::RowBytes() const {
  const vfw::BITMAPINFOHEADER h = HeaderOf(outputFormat_);
  return static_cast<std::int32_t>((static_cast<std::int64_t>(h.biBitCount) * h.biWidth + 31) / 8 / 4 * 4);
}

std::int32_t VideoDecoder::Init() {
  const std::vector<std::uint8_t>* format = reader_.GetVideoFormat();
  if (format == nullptr || format->size() < sizeof(vfw::BITMAPINFOHEADER)) return kAviCompressor;
  const vfw::BITMAPINFOHEADER source = HeaderOf(*format);
  // A negative height marks top-down rows, so the height is bounded on both sides while the width
  // must be positive.
  if (source.biWidth <= 0 || source.biWidth > 16384 || source.biHeight == 0 || source.biHeight > 16384 ||
      source.biHeight < -16384)
    return kAviCompressor;
  decompressor_ = Decompressor::Create(*format);
  const auto imageSize = [&](const vfw::BITMAPINFOHEADER& h) {
    const std::int64_t rows = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
    return static_cast<std::uint32_t>((static_cast<std::int64_t>(h.biBitCount) * h.biWidth + 31) / 8 / 4 * 4 *
                                      rows);
  };
  if (decompressor_) {
    const std::uint32_t size = decompressor_->GetOutputFormatSize();
    if (size < sizeof(vfw::BITMAPINFOHEADER) || size > (1u << 16)) return kAviCompressor;
    outputFormat_.assign(size, 0);
    vfw::BITMAPINFOHEADER out;
    if (!decompressor_->GetOutputFormat(&out)) return kAviCompressor;
    out.biSizeImage = std::max(imageSize(out), reader_.GetMainHeader().suggestedBufferSize);
    std::memcpy(outputFormat_.data(), &out, sizeof(out));
    if (reader_.DistinguishesKeyFrames()) {
      persistent_ = true;
      target_.assign(out.biSizeImage, 0);
    }
    return kAviOk;
  }
  const StreamRecord* stream = reader_.GetStream(reader_.VideoStreamNumber());
  const std::uint32_t handler = stream != nullptr ? stream->header.handler : 0;
  if ((handler != Code("DIB ") && handler != 0) || source.biCompression != vfw::BI_RGB) return kAviCompressor;
  // The stored header with its palette; a palette the format does not hold
  // in full is black past what it holds.
  const std::size_t colours =
      source.biBitCount == 8 ? std::min<std::uint32_t>(source.biClrUsed != 0 ? source.biClrUsed : 256, 256)
                             : 0;
  // Room for 256 entries whatever the bit depth, so DecodeFrame finds a full palette behind the
  // header. An 8-bit format using 16 colours copies at most 40 + 64 bytes and leaves the other 240
  // entries zero.
  outputFormat_.assign(sizeof(vfw::BITMAPINFOHEADER) + 256 * 4, 0);
  const std::size_t given = std::min(format->size(), sizeof(vfw::BITMAPINFOHEADER) + colours * 4);
  std::memcpy(outputFormat_.data(), format->data(), given);
  vfw::BITMAPINFOHEADER out = source;
  out.biSize = sizeof(vfw::BITMAPINFOHEADER);
  out.biCompression = vfw::BI_RGB;
  out.biSizeImage = imageSize(out);
  std::memcpy(outputFormat_.data(), &out, sizeof(out));
  return kAviOk;
}

std::int32_t VideoDecoder::DecodeFrame(std::int64_t frame, DecodedPicture* picture) {
  *picture = {};
  if (outputFormat_.empty()) return kAviCompressor;
  std::int64_t key = frame;
  if (const std::int32_t found = reader_.FindKeyFrame(&key); found != kAviOk) return found;
  if (frame != key && reader_.HoldsUnusableEntries() && (!decompressor_ || !reader_.DistinguishesKeyFrames()))
    frame = key;
  std::int64_t start = key;
  // With key 30 and frame 34 decoded last, a request for 36 decodes 35 and 36; a request for 34
  // again runs no step and returns the target as it stands.
  if (lastDecoded_ >= key && frame >= lastDecoded_) start = lastDecoded_ + 1;
  if (decompressor_ && !persistent_) target_.assign(HeaderOf(outputFormat_).biSizeImage, 0);
  const vfw::BITMAPINFOHEADER video = HeaderOf(*reader_.GetVideoFormat());
  const std::uint8_t* result = decompressor_ ? target_.data() : nullptr;
  for (std::int64_t i = start; i <= frame; ++i) {
    std::uint64_t offset = 0;
    std::uint32_t size = 0, flags = 0;
    reader_.GetVideoChunk(i, &offset, &size, &flags);
    if (!decompressor_ && size == 0) {
      lastDecoded_ = -1;
      return -1;
    }
    if (size == 0) {
      // A dropped frame shows what the target holds.
      lastDecoded_ = i;
      continue;
    }
    if (const std::int32_t read = reader_.ReadFrame(i, &read_); read != kAviOk) {
      // The target may hold a half-run sequence now, so the next call must start from a key frame.
      lastDecoded_ = -1;
      return read;
    }
    if (!read_.empty()) {
      if (decompressor_) {
        ++decompressed_;
        decompressor_->Decompress(read_.data(), static_cast<std::uint32_t>(read_.size()), flags,
                                  video.biWidth, video.biHeight, 0, target_.data());
      } else {
        result = read_.data();
      }
    }
    lastDecoded_ = i;
  }
  // An uncompressed frame shorter than its picture is not a picture.
  const vfw::BITMAPINFOHEADER out = HeaderOf(outputFormat_);
  const std::size_t need = static_cast<std::size_t>(RowBytes()) *
                           static_cast<std::size_t>(out.biHeight < 0 ? -out.biHeight : out.biHeight);
  if (!decompressor_ && (result == nullptr || read_.size() < need)) {
    lastDecoded_ = -1;
    return kAviFileRead;
  }
  picture->header = out;
  if (outputFormat_.size() >= sizeof(vfw::BITMAPINFOHEADER) + 256 * 4)
    picture->palette = outputFormat_.data() + sizeof(vfw::BITMAPINFOHEADER);
  picture->bits = result;
  picture->rowBytes = RowBytes();
  // Without a target kept between calls there is nothing to continue from, so the next request
  // starts at its key frame.
  if (!decompressor_ || !persistent_) lastDecoded_ = -1;
  return kAviOk;
}

}  // namespace avireader
