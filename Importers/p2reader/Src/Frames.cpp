/*
 * Turns a host's request for a time into a picture buffer. GetSourceVideo converts the time to a
 * frame number, finds and opens the segment that holds it, and hands over to the AVC-Intra or the
 * DV path. Both paths read the stored frame with ReadNativeFrame, fill a new host buffer and
 * dispose of it again on failure. The format number picks the DV source layout, the colour matrix
 * and part of the pixel aspects, so those choices have to agree.
 */
#include <cstring>

#include "FrameProduction.h"
#include "NativeFrame.h"
#include "PictureCoding.h"
#include "Stillmill/ImageRenderer.h"
#include "p2reader.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/PixelFormat.h"

namespace p2reader {

using namespace ImporterFrame;

namespace {

// Numbers without a case of their own, 1 among them, count as 525-line DV25, which matches the
// default format number in ClipFrames.
std::uint32_t DVSourceFormat(std::int32_t format) {
  switch (format) {
    case 2:
      return IR_PixelFormat_DV25_625;
    case 3:
      return IR_PixelFormat_DVCPRO50_525;
    case 4:
      return IR_PixelFormat_DVCPRO50_625;
    case 5:
      return IR_PixelFormat_DVCPROHD_720_60;
    case 6:
      return IR_PixelFormat_DVCPROHD_720_50;
    case 7:
      return IR_PixelFormat_DVCPROHD_1080_60;
    case 8:
      return IR_PixelFormat_DVCPROHD_1080_50;
    default:
      return IR_PixelFormat_DV25_525;
  }
}

// The renderer's code of a picture the host asks for; invalid for one this
// plug-in does not convert to.
std::uint32_t DestinationFormat(std::uint32_t pixelFormat, std::int32_t format) {
  using yulmediatypes::MakeFourCC;
  // Rows 5 to 8 are the DVCPRO HD ones in DVSourceFormat. They decide the matrix for 'vuya': row 6
  // gives the 709 code and row 3 the 601 code, while 'VUY7' is 709 for every row.
  const bool hd = format >= 5 && format <= 8;
  if (pixelFormat == MakeFourCC('b', 'g', 'r', 'a') || pixelFormat == MakeFourCC('B', 'G', 'R', 'A'))
    return IR_PixelFormat_BGRA_8u;
  if (pixelFormat == MakeFourCC('v', 'u', 'y', 'a') || pixelFormat == MakeFourCC('V', 'U', 'Y', 'A'))
    return hd ? IR_PixelFormat_VUYA_709 : IR_PixelFormat_VUYA_601;
  if (pixelFormat == MakeFourCC('V', 'U', 'Y', '7')) return IR_PixelFormat_VUYA_709;
  return IR_PixelFormat_Invalid;
}

}  // namespace

// The pixel format is tested before the format number, and only the standard-definition codes look
// at the widescreen flag. A clip that matches nothing gets the default ratio; the frame makers
// below replace a part that is not positive by 1.
yulmediatypes::PixelAspectRatio p2reader::FramePixelAspect() const {
  using namespace yulmediatypes;
  if (pixelFormat_ == MemoryOrder("dvn2") || pixelFormat_ == MemoryOrder("dvn5"))
    return widescreen_ ? kPixelAspectRatio_DVNTSCWide : kPixelAspectRatio_DVNTSC;
  if (pixelFormat_ == MemoryOrder("dvp2") || pixelFormat_ == MemoryOrder("dvp5"))
    return widescreen_ ? kPixelAspectRatio_DVPALWide : kPixelAspectRatio_DVPAL;
  if (formatNumber_ == 5 || formatNumber_ == 6 || formatNumber_ == 8)
    return kPixelAspectRatio_HDAnamorphic1080;
  if (formatNumber_ == 7) return kPixelAspectRatio_DVCProHD;
  return PixelAspectRatio{};
}

// An unsupported format is turned down before a buffer is made. From there on the picture belongs
// to this function until it is stored in `*out`, so every later failure has to reach the Dispose
// at the end, and `*out` stays untouched.
std::int32_t ProduceDVFrame(const FrameSuites& suites, Segment& segment, std::uint32_t within,
                            ImporterFrameFormat wanted, const ClipFrames& clip, CvCPixHandle* out) {
  // A width or height of zero or less means the host leaves it open, and the native one is taken.
  // Each is replaced by itself, so a request may fix just one of them.
  if (wanted.width <= 0) wanted.width = clip.nativeWidth;
  if (wanted.height <= 0) wanted.height = clip.nativeHeight;
  const bool passThrough = IsDVPixelFormat(wanted.pixelFormat);
  const std::uint32_t destination = DestinationFormat(wanted.pixelFormat, clip.formatNumber);
  if (!passThrough && destination == IR_PixelFormat_Invalid) return kImporterUnsupported;

  const std::int32_t aspectNum = clip.aspect.numerator > 0 ? clip.aspect.numerator : 1;
  const std::int32_t aspectDen = clip.aspect.denominator > 0 ? clip.aspect.denominator : 1;
  CvCPixHandle picture = nullptr;
  if (suites.creator->CreatePicture(&picture, 2, wanted.pixelFormat, wanted.width, wanted.height, 0, 0,
                                    aspectNum, aspectDen) != 0 ||
      picture == nullptr)
    return kCannotMakeBuffer;
  std::vector<std::uint8_t> raw;
  std::int32_t result = ReadNativeFrame(segment, within, clip.frameBytes, &raw);
  char* pixels = nullptr;
  std::int32_t rowBytes = 0;
  if (result == 0 && (suites.cpix->GetPixels(picture, 2, &pixels) != 0 || pixels == nullptr ||
                      suites.cpix->GetRowBytes(picture, &rowBytes) != 0))
    result = kCannotProduce;
  if (result == 0 && passThrough) {
    // The frame is copied whole, without regard to rows, so the buffer must hold at least
    // frameBytes. Without the second picture suite its size cannot be asked, and the frame is
    // refused rather than copied unchecked.
    std::uint32_t size = 0;
    if (suites.cpix2 == nullptr || suites.cpix2->GetSize(picture, &size) != 0 || size < clip.frameBytes)
      result = kCannotProduce;
    else
      std::memcpy(pixels, raw.data(), clip.frameBytes);
  } else if (result == 0) {
    // Smaller pictures too are area-averaged: the renderer's fast filter
    // (its quality 2) leaves a half-size frame visibly aliased.
    if (IR_ScaleConvert(raw.data(), static_cast<std::int32_t>(clip.frameBytes), clip.nativeWidth,
                        clip.nativeHeight, DVSourceFormat(clip.formatNumber), 0, pixels, rowBytes,
                        wanted.width, wanted.height, destination, 0, 4) != IR_OK)
      result = kCannotProduce;
  }
  if (result != 0) {
    suites.cpix->Dispose(picture);
    return result;
  }
  *out = picture;
  return kImporterDone;
}

std::int32_t DecodeAvcIntraFrame(const FrameSuites& suites, AVCIDecoderState* decoder,
                                 const std::vector<std::uint8_t>& unit, std::uint32_t frame, bool full,
                                 std::uint32_t pixelFormat, std::int32_t aspectNum, std::int32_t aspectDen,
                                 CvCPixHandle* out) {
  // The divisor sets the buffer's size and the same `full` tells the decoder what to write, so the
  // two must stay in step or the decoder would write past the rows. A 1920 by 1080 decoder with
  // `full` false gets a 960 by 540 buffer.
  const std::int32_t d = full ? 1 : 2;
  CvCPixHandle picture = nullptr;
  if (suites.creator->CreatePicture(&picture, 2, pixelFormat, decoder->width / d, decoder->height / d, 0, 0,
                                    aspectNum > 0 ? aspectNum : 1, aspectDen > 0 ? aspectDen : 1) != 0 ||
      picture == nullptr)
    return kImporterCannotCreateInstance;
  char* pixels = nullptr;
  std::int32_t rowBytes = 0;
  std::int32_t result = kImporterDone;
  if (suites.cpix->GetPixels(picture, 2, &pixels) != 0 || pixels == nullptr ||
      suites.cpix->GetRowBytes(picture, &rowBytes) != 0)
    result = kCannotProduce;
  if (result == 0 &&
      AVCIDecodeFrame(static_cast<std::int32_t>(frame), decoder, unit.data(), unit.size(),
                      reinterpret_cast<std::uint8_t*>(pixels), rowBytes, full ? 1 : 0) != kAVCI_Ok)
    result = kCannotProduce;
  // The buffer is still owned here, and the caller sees only the error code, so it has to be given
  // back before returning.
  if (result != 0) {
    suites.cpix->Dispose(picture);
    return result;
  }
  *out = picture;
  return kImporterDone;
}

// Gathers the clip's members into a plain value, so ProduceDVFrame can work without the reader
// object.
ClipFrames p2reader::Frames() const {
  ClipFrames frames;
  frames.formatNumber = formatNumber_;
  frames.frameBytes = frameBytes_;
  frames.nativeWidth = nativeWidth_;
  frames.nativeHeight = nativeHeight_;
  frames.aspect = FramePixelAspect();
  return frames;
}

std::int32_t p2reader::GetSourceVideo(std::intptr_t, std::intptr_t param2) {
  auto* record = reinterpret_cast<ImporterSourceVideoRecord*>(param2);
  if (record->outFrame == nullptr) return kImporterUnsupported;
  // Set only after the early return above. The guard below clears it on every way out from here,
  // exceptions included.
  busy_ = true;
  struct Idle {
    std::atomic<bool>& busy;
    ~Idle() { busy = false; }
  } idle{busy_};
  if (ticksPerFrame_ <= 0 || segments_.empty() || creatorSuite_ == nullptr || cpixSuite_ == nullptr)
    return kCannotProduce;
  // The division drops the part of a frame: with 1000 ticks per frame, time 2500 is frame 2.
  // Negative times give frame 0. With doubled numbering the segment search uses 4 for that frame,
  // as segments count in essence frames.
  const std::int64_t frame = std::max<std::int64_t>(0, record->inFrameTime / ticksPerFrame_);
  const std::int64_t essenceFrame = doubleNumbering_ ? 2 * frame : frame;
  Segment* segment =
      FindSegmentForFrame(static_cast<std::uint32_t>(std::min<std::int64_t>(essenceFrame, UINT32_MAX)));
  // Segments are opened at their first use. The reader is tested again afterwards because a
  // successful open does not by itself prove that the segment has a video reader.
  if (!segment->videoReader && !OpenSegment(*segment)) return kCannotProduce;
  if (!segment->videoReader) return kCannotProduce;
  const std::uint32_t within = FrameWithinSegment(*segment, frame, doubleNumbering_);
  const FrameSuites suites{creatorSuite_, cpixSuite_, cpix2Suite_};
  CvCPixHandle picture = nullptr;
  std::int32_t result;
  if (isAvcIntra_) {
    if (decoder_ == nullptr || decoder_->open == 0) return kCannotProduce;
    // Exactly half the native size asks for the half-size decode.
    bool full = true;
    // Only the first format in the host's list is looked at. For a native size of 1920 by 1080,
    // 960 by 540 gives the half-size decode; any other size is decoded in full.
    if (record->inNumFrameFormats > 0 && record->inFrameFormats != nullptr)
      full = !(record->inFrameFormats[0].width == nativeWidth_ / 2 &&
               record->inFrameFormats[0].height == nativeHeight_ / 2);
    std::vector<std::uint8_t> raw;
    result = ReadNativeFrame(*segment, within, frameBytes_, &raw);
    if (result == 0)
      result = DecodeAvcIntraFrame(suites, decoder_, raw, within, full, pixelFormat_, pixelAspectNum_,
                                   pixelAspectDen_, &picture);
  } else {
    ImporterFrameFormat wanted{nativeWidth_, nativeHeight_, pixelFormat_};
    if (record->inNumFrameFormats > 0 && record->inFrameFormats != nullptr)
      wanted = record->inFrameFormats[0];
    // A format code of 0 leaves the choice to the clip, so a DV clip's frame is then passed on as
    // stored.
    if (wanted.pixelFormat == 0) wanted.pixelFormat = pixelFormat_;
    result = ProduceDVFrame(suites, *segment, within, wanted, Frames(), &picture);
  }
  if (result != 0) return result;
  *record->outFrame = picture;
  return kImporterDone;
}

// Halves the segment's start to compare it in clip frames, then doubles the distance. With
// firstFrame 100 and doubled numbering, clip frame 60 gives 60 - 50 = 10, so 20; without doubling,
// frame 120 gives 20. A frame before the segment gives 0, and large values stop at UINT32_MAX
// instead of wrapping.
std::uint32_t FrameWithinSegment(const Segment& segment, std::int64_t frame, bool doubleNumbering) {
  std::int64_t within = frame - (doubleNumbering ? segment.firstFrame / 2 : segment.firstFrame);
  if (within < 0) within = 0;
  if (doubleNumbering) within *= 2;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(within, UINT32_MAX));
}

}  // namespace p2reader
