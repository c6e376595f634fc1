#include <cstring>
#include <vector>

#include "picture/Bitmap.h"
#include "picture/PixelFormat.h"
#include "picture/RowConverter.h"

namespace qd::bitmap {

namespace {

bool ChromaPerTwoRows(std::uint32_t code) {
  return code == fmt::QD40 || code == fmt::QD50 || code == fmt::YV12;
}

}  // namespace

bool bitmap_t::ConvertFormat(std::uint32_t code) {
  if (code == fourcc) return true;
  if (width == 0 || height == 0 || !HasPixels()) {
    fourcc = code;
    bytesPerPixel = BytesPerPixel(code);
    return true;
  }
  std::uint32_t mode = 0;
  RowInterleaver interleaver = nullptr;
  const RowConverter convert = GetRowConverter(code, fourcc, &mode, &interleaver);
  if (convert == nullptr) return false;
  const bool planar = (mode & kRowPlanarSource) != 0;
  mode &= ~static_cast<std::uint32_t>(kRowPlanarSource);
  if (mode == kRowCopy && !planar) {
    fourcc = code;  // same layout under another name
    return true;
  }
  const std::uint16_t newBytes = BytesPerPixel(code);
  if (newBytes == 0) return false;

  const std::size_t newStride =
      (static_cast<std::size_t>(newBytes) * width + 15) & ~static_cast<std::size_t>(15);
  const std::size_t oldStride = static_cast<std::size_t>(rowBytes[0] < 0 ? -rowBytes[0] : rowBytes[0]);
  const bool bottomUp = (flags & kBottomUp) != 0;
  // Narrowing conversions run where the pixels lie, row by row forward; that
  // is only safe when no destination row can reach a source row not yet read
  // and the rows are read in stored order.
  const bool inPlace = !planar && mode == kRowNarrowing && !bottomUp && newStride <= oldStride;
  const bool newBlockForCaller = planar || mode == kRowWidening;

  std::uint8_t* dest = planes[0];
  if (!inPlace) {
    dest = static_cast<std::uint8_t*>(AlignedAlloc((static_cast<std::size_t>(height) + 2) * newStride));
    if (dest == nullptr) return false;
  }

  std::vector<std::uint8_t> intermediate(planar ? 2 * static_cast<std::size_t>(width) + 16 : 0);
  const bool halfChroma = ChromaPerTwoRows(fourcc);
  // Stored row y of a bottom-up record is picture row height-1-y; the result
  // is written top-down.
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint32_t outRow = bottomUp ? height - 1 - y : y;
    if (planar) {
      const std::uint32_t chromaRow = halfChroma ? y / 2 : y;
      PlanarRow row{planes[0] + static_cast<std::size_t>(y) * oldStride,
                    planes[1] + static_cast<std::size_t>(chromaRow) * static_cast<std::size_t>(rowBytes[1]),
                    planes[2] + static_cast<std::size_t>(chromaRow) * static_cast<std::size_t>(rowBytes[2])};
      interleaver(intermediate.data(), &row, width);
      convert(dest + outRow * newStride, intermediate.data(), width);
    } else {
      convert(dest + outRow * newStride, planes[0] + static_cast<std::size_t>(y) * oldStride, width);
    }
  }

  if (!inPlace) {
    if (Owned()) AlignedFree(planes[0]);
    std::fill(std::begin(planes), std::end(planes), nullptr);
    planes[0] = dest;
    // A block made for a widening or planar conversion belongs to the caller,
    // who frees it. A block made only because converting in place was unsafe
    // belongs to the record, so nobody has to free memory they did not expect.
    if (newBlockForCaller) {
      flags |= kNotOwned;
    } else {
      flags &= static_cast<std::uint16_t>(~kNotOwned);
    }
  }
  std::fill(std::begin(rowBytes), std::end(rowBytes), 0);
  rowBytes[0] = static_cast<std::int32_t>(newStride);
  flags &= static_cast<std::uint16_t>(~kBottomUp);
  bytesPerPixel = newBytes;
  fourcc = code;
  return true;
}

}  // namespace qd::bitmap
