/*
 * Turns one frame of an open AVI into a host picture by one of three routes, chosen from the
 * file's codec and the pixel format asked. DV wanted as BGRA or VUYA is decoded and scaled in one
 * conversion call; DV in its own code and packed YUV are copied; another codec is decoded, widened
 * to 32-bit BGRA and then scaled. DeliverFrame makes the choice and hands the last route to
 * DeliverDecodedFrame. On each route an error after the picture was made disposes of it, and the
 * caller's handle is set only on success.
 */
#include "FrameDelivery.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ImporterFrame/HostSuite.h"
#include "Reelkit/DepthConversion.h"
#include "Stillmill/ImageRenderer.h"
#include "VideoDecoder.h"

namespace avireader {

namespace {

using ImporterFrame::HostSuite;

// kDecodeFailed is used only for codecs that go through DecodeFrame; a DV frame that will not
// convert gives kNoFrame instead.
constexpr std::int32_t kDecodeFailed = 1;
constexpr std::int32_t kUnsupported = 3;
constexpr std::int32_t kCannotMakeFrame = 4;
constexpr std::int32_t kNoFrame = 5;

// Bytes of one tightly packed row of a packed YUV code; 0 for another code.
std::size_t PackedRowBytes(std::uint32_t code, std::int32_t width) {
  const auto w = static_cast<std::size_t>(width);
  switch (code) {
    case 0x30313276:  // v210: six pixels in 16 bytes, rows of whole 128-byte groups
    case 0x31313276:
      // Rounds up to whole groups of 48 pixels: a width of 1920 gives 1967 / 48 = 40 groups or
      // 5120 bytes, and 1280 gives 27 groups or 3456 bytes.
      return (w + 47) / 48 * 128;
    case 0x32797579:  // yuy2
    case 0x33797579:  // yuy3
    case 0x79767975:  // uyvy
    case 0x37767975:  // uyv7
      return w * 2;
    default:
      // For a file that is not DV, 0 sends DeliverFrame to the decoder instead of the row copy.
      return 0;
  }
}

}  // namespace

// Two byte counts are shared by different systems, so the height decides there: 240000 bytes with
// 720 lines is DVCPROHD, with 480 lines DVCPRO50. The count must match exactly; a cut or padded
// frame gives 0, which DeliverFrame turns into kNoFrame.
std::uint32_t DVSourceFormat(std::size_t frameBytes, std::int32_t height) {
  switch (frameBytes) {
    case 120000:
      return IR_PixelFormat_DV25_525;
    case 144000:
      return IR_PixelFormat_DV25_625;
    case 240000:
      return height == 720 ? IR_PixelFormat_DVCPROHD_720_60 : IR_PixelFormat_DVCPRO50_525;
    case 288000:
      return height == 720 ? IR_PixelFormat_DVCPROHD_720_50 : IR_PixelFormat_DVCPRO50_625;
    case 480000:
      return IR_PixelFormat_DVCPROHD_1080_60;
    case 576000:
      return IR_PixelFormat_DVCPROHD_1080_50;
    default:
      return 0;
  }
}

namespace {

// A new frame for the host, an aspect term of 0 taken as 1; null when the
// host makes none.
CvCPixHandle MakePicture(const CvCPixCreator2Suite& creator, std::uint32_t pixelFormat, std::int32_t width,
                         std::int32_t height, PixelAspect aspect) {
  CvCPixHandle made = nullptr;
  if (creator.CreatePicture(&made, 2, pixelFormat, width, height, 0, 0,
                            aspect.numerator != 0 ? aspect.numerator : 1,
                            aspect.denominator != 0 ? aspect.denominator : 1) != 0)
    return nullptr;
  // The caller now holds the picture and must either pass it on through its `out` or dispose of
  // it.
  return made;
}

// A frame of another codec: decoded, widened to 32 bits and scaled into a
// frame of the size asked.
std::int32_t DeliverDecodedFrame(const ImporterStdParms* stdParms, const MediaFile& media, std::int64_t frame,
                                 CvCPixHandle* out, std::int32_t width, std::int32_t height,
                                 std::uint32_t pixelFormat, PixelAspect aspect) {
  if ((pixelFormat != kPixelFormatBGRA && pixelFormat != kPixelFormatVUYA) || width <= 0 || height <= 0)
    return kUnsupported;
  HostSuite<CvCPixCreator2Suite> creator(stdParms, kCvCPixCreator2Suite, kCvCPixCreator2SuiteVersion);
  HostSuite<CvCPixSuite> pix(stdParms, kCvCPixSuite, kCvCPixSuiteVersion);
  if (creator.Get() == nullptr || pix.Get() == nullptr) return kCannotMakeFrame;
  CvCPixHandle made = MakePicture(*creator.Get(), pixelFormat, width, height, aspect);
  if (made == nullptr) return kCannotMakeFrame;
  char* pixels = nullptr;
  std::int32_t rowBytes = 0;
  if (pix->GetPixels(made, 2, &pixels) != 0 || pix->GetRowBytes(made, &rowBytes) != 0 || pixels == nullptr) {
    pix->Dispose(made);
    return kCannotMakeFrame;
  }
  DecodedPicture picture;
  if (media.DecodeFrame(frame, &picture) != 0 || picture.bits == nullptr) {
    pix->Dispose(made);
    return kDecodeFailed;
  }
  const vfw::BITMAPINFOHEADER& h = picture.header;
  // A negative biHeight marks a top-down picture, so the sign is dropped for the count. Taking the
  // smaller of the file's and the decoded picture's measures keeps the widening within both when
  // they disagree.
  const std::int32_t rows = std::min(media.GetHeight(), h.biHeight < 0 ? -h.biHeight : h.biHeight);
  const std::int32_t columns = std::min(media.GetWidth(), h.biWidth);
  const std::int32_t wideRow = columns * 4;
  std::vector<std::uint8_t> wide(static_cast<std::size_t>(wideRow) *
                                 static_cast<std::size_t>(std::max(rows, 0)));
  bool widened = rows > 0 && columns > 0;
  // Widened rows go top-down: a bottom-up picture is turned as it widens.
  std::uint8_t* wideTop = wide.data();
  std::int32_t wideStep = wideRow;
  if (h.biHeight > 0 && widened) {
    // The first row in memory is the bottom one, so writing starts at the last row and steps back.
    // For 720 x 480 that is byte 479 * 2880 = 1379520 with a step of -2880.
    wideTop = wide.data() + static_cast<std::ptrdiff_t>(rows - 1) * wideRow;
    wideStep = -wideRow;
  }
  // A picture without rows or columns is sent to the default branch as depth 0, so no converter is
  // called on an empty buffer.
  switch (widened ? h.biBitCount : 0) {
    case 8:
      if (picture.palette != nullptr)
        Reelkit::DepthCon8To32(picture.bits, picture.rowBytes, columns, rows, wideTop, wideStep,
                               picture.palette);
      else
        widened = false;
      break;
    case 16:
      Reelkit::DepthCon16To32(picture.bits, picture.rowBytes, columns, rows, wideTop, wideStep);
      break;
    case 24:
      Reelkit::DepthCon24To32(picture.bits, picture.rowBytes, columns, rows, wideTop, wideStep);
      break;
    case 32:
      Reelkit::Copy32(picture.bits, picture.rowBytes, columns, rows, wideTop, wideStep);
      break;
    default:
      // Another depth leaves the frame as it was made.
      widened = false;
  }
  if (widened) {
    // The colour matrix follows the file's height, not the height asked: a 1080-line file scaled
    // down to 270 lines still gets the 709 form.
    const std::uint32_t destination = pixelFormat == kPixelFormatBGRA ? IR_PixelFormat_BGRA_8u
                                      : media.GetHeight() >= 720      ? IR_PixelFormat_VUYA_709
                                                                      : IR_PixelFormat_VUYA_601;
    // The width need only pass half the picture's, while the height must reach it. From 720 x 480,
    // a request for 400 x 480 takes 4 and one for 720 x 240 takes 2.
    const std::int32_t quality = width > columns / 2 && height >= rows ? 4 : 2;
    if (IR_ScaleConvert(wide.data(), wideRow, columns, rows, IR_PixelFormat_BGRA_8u, 0, pixels, rowBytes,
                        width, height, destination, 0, quality) != IR_OK) {
      pix->Dispose(made);
      return kDecodeFailed;
    }
  }
  *out = made;
  return 0;
}

}  // namespace

std::int32_t DeliverFrame(const ImporterStdParms* stdParms, const MediaFile& media, std::int64_t frame,
                          CvCPixHandle* out, std::int32_t width, std::int32_t height,
                          std::uint32_t pixelFormat, PixelAspect aspect) {
  if (out == nullptr) return kUnsupported;
  *out = nullptr;
  if (!media.HasVideo()) return kNoFrame;
  const std::uint32_t code = media.GetPixelCode();
  const bool dv = media.IsDV();
  const bool decode = dv && (pixelFormat == kPixelFormatBGRA || pixelFormat == kPixelFormatVUYA);
  const std::size_t packedRow = dv ? 0 : PackedRowBytes(code, media.GetWidth());
  // Leaves before the native read below, because these codecs have no stored form the host could
  // take; DeliverDecodedFrame fetches its own suites and picture.
  if (!dv && packedRow == 0)
    return DeliverDecodedFrame(stdParms, media, frame, out, width, height, pixelFormat, aspect);
  if (!decode) {
    // Stored frames go out in their own format and at their own size only.
    if (pixelFormat != code || width != media.GetWidth() || height != media.GetHeight()) return kUnsupported;
    if (!dv && packedRow == 0) return kUnsupported;
  }
  // On the copying routes the size equals the file's by now, so this also guarantees a height
  // above zero for the stride division below.
  if (width <= 0 || height <= 0) return kUnsupported;

  HostSuite<CvCPixCreator2Suite> creator(stdParms, kCvCPixCreator2Suite, kCvCPixCreator2SuiteVersion);
  HostSuite<CvCPixSuite> pix(stdParms, kCvCPixSuite, kCvCPixSuiteVersion);
  HostSuite<CvCPix2Suite> pix2(stdParms, kCvCPix2Suite, kCvCPix2SuiteVersion);
  if (creator.Get() == nullptr || pix.Get() == nullptr || pix2.Get() == nullptr) return kCannotMakeFrame;

  std::vector<std::uint8_t> bytes;
  // Reading comes before the picture is made, so a failed or empty read can return at once with
  // nothing to dispose of.
  if (const std::int32_t read = media.ReadNativeFrame(frame, &bytes); read != 0) return read;
  if (bytes.empty()) return kNoFrame;

  CvCPixHandle made = MakePicture(*creator.Get(), pixelFormat, width, height, aspect);
  if (made == nullptr) return kCannotMakeFrame;
  char* pixels = nullptr;
  std::int32_t rowBytes = 0;
  std::uint32_t size = 0;
  if (pix->GetPixels(made, 2, &pixels) != 0 || pix->GetRowBytes(made, &rowBytes) != 0 ||
      pix2->GetSize(made, &size) != 0 || pixels == nullptr) {
    pix->Dispose(made);
    return kCannotMakeFrame;
  }

  std::int32_t result = 0;
  if (decode) {
    // The DV system is told from the bytes actually read, so a frame of an unexpected length is
    // refused before the converter sees it.
    const std::uint32_t source = DVSourceFormat(bytes.size(), media.GetHeight());
    const std::uint32_t destination = pixelFormat == kPixelFormatBGRA ? IR_PixelFormat_BGRA_8u
                                      : media.GetHeight() >= 720      ? IR_PixelFormat_VUYA_709
                                                                      : IR_PixelFormat_VUYA_601;
    // A picture of at least the file's size takes the finer filter; a
    // smaller one (a thumbnail) the fast one.
    const std::int32_t quality = width > media.GetWidth() / 2 && height >= media.GetHeight() ? 4 : 2;
    if (source == 0 || IR_ScaleConvert(bytes.data(), static_cast<std::int32_t>(bytes.size()),
                                       media.GetWidth(), media.GetHeight(), source, 0, pixels, rowBytes,
                                       width, height, destination, 0, quality) != IR_OK)
      result = kNoFrame;
  } else if (dv) {
    // A DV frame goes whole, and only into a buffer of its own size.
    if (size != bytes.size())
      result = kNoFrame;
    else
      std::memcpy(pixels, bytes.data(), bytes.size());
  } else {
    // Stored rows may be padded: each row's picture bytes into the frame's rows.
    const auto h = static_cast<std::size_t>(media.GetHeight());
    // The stored row length is worked out from the data: 693120 bytes over 480 lines give 1444 a
    // row, of which a 720-wide YUY2 picture uses 1440 and skips 4.
    const std::size_t stride = bytes.size() / h;
    // Widened to 64 bits before the sign is turned, since the lowest 32-bit value has no positive
    // counterpart. The copy below keeps the sign, so a picture with negative row bytes is filled
    // downwards in memory.
    const auto step =
        static_cast<std::size_t>(rowBytes < 0 ? -static_cast<std::int64_t>(rowBytes) : rowBytes);
    // Each row must fit in both the source stride and the picture's step, and all the steps
    // together in the picture's reported size; otherwise the copy would run past a buffer.
    if (stride < packedRow || step < packedRow || step * h > size) {
      result = kNoFrame;
    } else {
      for (std::size_t y = 0; y < h; ++y)
        std::memcpy(pixels + static_cast<std::ptrdiff_t>(y) * rowBytes, bytes.data() + y * stride, packedRow);
    }
  }
  // The three branches share this exit, so a new branch only has to set `result` to have its
  // picture disposed of.
  if (result != 0) {
    pix->Dispose(made);
    return result;
  }
  *out = made;
  return 0;
}

}  // namespace avireader
