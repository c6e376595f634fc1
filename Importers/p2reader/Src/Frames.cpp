#include <cstring>

#include "NativeFrame.h"
#include "PictureCoding.h"
#include "Stillmill/ImageRenderer.h"
#include "p2reader.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/PixelFormat.h"

namespace p2reader {

using namespace ImporterFrame;

namespace {

constexpr std::int32_t kCannotMakeBuffer = 4;
constexpr std::int32_t kCannotProduce = 5;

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
  const bool hd = format >= 5 && format <= 8;
  if (pixelFormat == MakeFourCC('b', 'g', 'r', 'a') || pixelFormat == MakeFourCC('B', 'G', 'R', 'A'))
    return IR_PixelFormat_BGRA_8u;
  if (pixelFormat == MakeFourCC('v', 'u', 'y', 'a') || pixelFormat == MakeFourCC('V', 'U', 'Y', 'A'))
    return hd ? IR_PixelFormat_VUYA_709 : IR_PixelFormat_VUYA_601;
  if (pixelFormat == MakeFourCC('V', 'U', 'Y', '7')) return IR_PixelFormat_VUYA_709;
  return IR_PixelFormat_Invalid;
}

}  // namespace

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

std::int32_t p2reader::GetSourceVideo(std::intptr_t, std::intptr_t param2) {
  auto* record = reinterpret_cast<ImporterSourceVideoRecord*>(param2);
  if (record->outFrame == nullptr) return kImporterUnsupported;
  busy_ = true;
  struct Idle {
    std::atomic<bool>& busy;
    ~Idle() { busy = false; }
  } idle{busy_};
  if (ticksPerFrame_ <= 0 || segments_.empty() || creatorSuite_ == nullptr || cpixSuite_ == nullptr)
    return kCannotProduce;
  const std::int64_t frame = std::max<std::int64_t>(0, record->inFrameTime / ticksPerFrame_);
  const std::int64_t essenceFrame = doubleNumbering_ ? 2 * frame : frame;
  Segment* segment =
      FindSegmentForFrame(static_cast<std::uint32_t>(std::min<std::int64_t>(essenceFrame, UINT32_MAX)));
  if (!segment->videoReader && !OpenSegment(*segment)) return kCannotProduce;
  if (!segment->videoReader) return kCannotProduce;
  std::int64_t within = frame - (doubleNumbering_ ? segment->firstFrame / 2 : segment->firstFrame);
  if (within < 0) within = 0;
  if (doubleNumbering_) within *= 2;
  if (isAvcIntra_)
    return ProduceAvcIntraFrame(
        *segment, static_cast<std::uint32_t>(std::min<std::int64_t>(within, UINT32_MAX)), record);

  ImporterFrameFormat wanted{nativeWidth_, nativeHeight_, pixelFormat_};
  if (record->inNumFrameFormats > 0 && record->inFrameFormats != nullptr) wanted = record->inFrameFormats[0];
  if (wanted.width <= 0) wanted.width = nativeWidth_;
  if (wanted.height <= 0) wanted.height = nativeHeight_;
  if (wanted.pixelFormat == 0) wanted.pixelFormat = pixelFormat_;
  const bool passThrough = IsDVPixelFormat(wanted.pixelFormat);
  const std::uint32_t destination = DestinationFormat(wanted.pixelFormat, formatNumber_);
  if (!passThrough && destination == IR_PixelFormat_Invalid) return kImporterUnsupported;

  const yulmediatypes::PixelAspectRatio aspect = FramePixelAspect();
  const std::int32_t aspectNum = aspect.numerator > 0 ? aspect.numerator : 1;
  const std::int32_t aspectDen = aspect.denominator > 0 ? aspect.denominator : 1;
  CvCPixHandle picture = nullptr;
  if (creatorSuite_->CreatePicture(&picture, 2, wanted.pixelFormat, wanted.width, wanted.height, 0, 0,
                                   aspectNum, aspectDen) != 0 ||
      picture == nullptr)
    return kCannotMakeBuffer;
  std::vector<std::uint8_t> raw;
  std::int32_t result = ReadNativeFrame(
      *segment, static_cast<std::uint32_t>(std::min<std::int64_t>(within, UINT32_MAX)), frameBytes_, &raw);
  char* pixels = nullptr;
  std::int32_t rowBytes = 0;
  if (result == 0 && (cpixSuite_->GetPixels(picture, 2, &pixels) != 0 || pixels == nullptr ||
                      cpixSuite_->GetRowBytes(picture, &rowBytes) != 0))
    result = kCannotProduce;
  if (result == 0 && passThrough) {
    std::uint32_t size = 0;
    if (cpix2Suite_ == nullptr || cpix2Suite_->GetSize(picture, &size) != 0 || size < frameBytes_)
      result = kCannotProduce;
    else
      std::memcpy(pixels, raw.data(), frameBytes_);
  } else if (result == 0) {
    // Smaller pictures too are area-averaged: the renderer's fast filter
    // (its quality 2) leaves a half-size frame visibly aliased.
    if (IR_ScaleConvert(raw.data(), static_cast<std::int32_t>(frameBytes_), nativeWidth_, nativeHeight_,
                        DVSourceFormat(formatNumber_), 0, pixels, rowBytes, wanted.width, wanted.height,
                        destination, 0, 4) != IR_OK)
      result = kCannotProduce;
  }
  if (result != 0) {
    cpixSuite_->Dispose(picture);
    return result;
  }
  *record->outFrame = picture;
  return kImporterDone;
}

std::int32_t p2reader::ProduceAvcIntraFrame(Segment& segment, std::uint32_t frame,
                                            ImporterSourceVideoRecord* record) {
  if (decoder_ == nullptr || decoder_->open == 0) return kCannotProduce;
  // Exactly half the native size asks for the half-size decode.
  bool full = true;
  if (record->inNumFrameFormats > 0 && record->inFrameFormats != nullptr)
    full = !(record->inFrameFormats[0].width == nativeWidth_ / 2 &&
             record->inFrameFormats[0].height == nativeHeight_ / 2);
  const std::int32_t d = full ? 1 : 2;
  CvCPixHandle picture = nullptr;
  if (creatorSuite_->CreatePicture(&picture, 2, pixelFormat_, decoder_->width / d, decoder_->height / d, 0, 0,
                                   pixelAspectNum_ > 0 ? pixelAspectNum_ : 1,
                                   pixelAspectDen_ > 0 ? pixelAspectDen_ : 1) != 0 ||
      picture == nullptr)
    return kImporterCannotCreateInstance;
  std::vector<std::uint8_t> raw;
  std::int32_t result = ReadNativeFrame(segment, frame, frameBytes_, &raw);
  char* pixels = nullptr;
  std::int32_t rowBytes = 0;
  if (result == 0 && (cpixSuite_->GetPixels(picture, 2, &pixels) != 0 || pixels == nullptr ||
                      cpixSuite_->GetRowBytes(picture, &rowBytes) != 0))
    result = kCannotProduce;
  if (result == 0 &&
      AVCIDecodeFrame(static_cast<std::int32_t>(frame), decoder_, raw.data(), raw.size(),
                      reinterpret_cast<std::uint8_t*>(pixels), rowBytes, full ? 1 : 0) != kAVCI_Ok)
    result = kCannotProduce;
  if (result != 0) {
    cpixSuite_->Dispose(picture);
    return result;
  }
  *record->outFrame = picture;
  return kImporterDone;
}

}  // namespace p2reader
