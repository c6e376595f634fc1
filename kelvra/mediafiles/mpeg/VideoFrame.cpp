/*
 * Fits a frame's planes to a picture's size and chroma format, keeping the existing ones when both
 * are unchanged.
 */
#include "mediafiles/mpeg/VideoFrame.h"

namespace qd::mpeg {

using qd::bitmap::FourCC;

VideoFrame::VideoFrame() = default;
VideoFrame::~VideoFrame() = default;

bool VideoFrame::Allocate(std::uint32_t width, std::uint32_t height, int chroma, int primaries) {
  const bool rec601 = primaries == 2;
  std::uint32_t code = 0;
  switch (chroma) {
    case 2:
      code = rec601 ? FourCC("QD42") : FourCC("QD52");
      break;
    case 3:
      code = rec601 ? FourCC("QD44") : FourCC("QD54");
      break;
    // Code 1 lands here, and so does any unlisted value.
    default:
      code = rec601 ? FourCC("QD40") : FourCC("QD50");
      break;
  }
  // A change of primaries alone, say 1 to 2 at 4:2:0, just relabels QD50 as QD40; fieldLinesHeld
  // stays as it was.
  if (bitmap.HasPixels() && bitmap.width == width && bitmap.height == height && chromaCode == chroma) {
    bitmap.fourcc = code;
    colourPrimaries = primaries;
    return true;
  }
  bitmap.Reset();
  // Field lines kept for the old size no longer match.
  fieldLinesHeld = 0;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.fourcc = code;
  bitmap.bytesPerPixel = qd::bitmap::BytesPerPixel(code);
  bitmap.SetStride(16);
  // Stored before allocating, so a false return leaves the new values here.
  chromaCode = chroma;
  colourPrimaries = primaries;
  // Sixteen spare rows take the macroblock rows below a picture whose
  // height is not a multiple of 16.
  return bitmap.Allocate(16);
}

}  // namespace qd::mpeg
