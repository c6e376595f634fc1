/*
 * Turns a numeric image id into a video frame for the render library. Registration creates the
 * shared resource manager and then hands the factory a callback; each request maps its id to a
 * name, loads the PNG bytes, decodes them and copies the pixels into a new BGRA frame. The shared
 * pointers are atomics because requests may arrive on other threads than the one that registers.
 * An id without a picture, or a picture that can't be loaded or decoded, yields an empty frame.
 */
#include "Source/UI/StaticImages.h"

#include <QImage>
#include <atomic>

#include "Pictline/VideoFrames.h"
#include "Stillmill/ImageRenderer.h"
#include "framesmith/StaticImageFactory.h"
#include "yulcore/CheckedCast.h"
#include "yulcore/Contract.h"
#include "yulcore/Utf16.h"
#include "yului/drawbot/SupplierInterface.h"
#include "yului/ui/Theme.h"
#include "yului/utility/ResourceManager.h"

namespace kelvra::ui {

namespace {

constexpr const char* kSource = "..\\..\\Source\\Utils\\StaticImageFactory";

// What registration sets up for the provider and unregistration removes
// after the provider is gone. The provider only reads it.
std::atomic<yului::drawbot::SupplierInterface*> supplier{nullptr};
std::atomic<yului::utility::ResourceManager*> resources{nullptr};

// Adapts the out-parameter form to the callback the factory takes; an empty reference means no
// picture.
KWB::InterfaceRef<YW::IVideoFrame> Provide(std::int32_t imageId) {
  KWB::InterfaceRef<YW::IVideoFrame> frame;
  ProvideStaticImage(frame, imageId);
  return frame;
}

}  // namespace

std::u16string GetStaticImageName(std::int32_t imageId) {
  switch (imageId) {
    case 1:
      return u"MediaPending";
    case 2:
      return u"MediaOffline";
    case 3:
      return u"PlayingOnHardware";
    case 4:
      return u"NotYetRendered";
    case 5:
      return u"ColorBars";
    case 6:
      return u"CapturePreviewOnHardware";
    // The one id whose picture depends on the icon type: type 0 takes the plain name, any other
    // type the name ending in _D.
    case 10000:
      return yului::ui::GetIconType() == 0 ? u"P_Clip_Sound_18x18_N" : u"P_Clip_Sound_18x18_N_D";
    default:
      return {};
  }
}

void RegisterStaticImages() {
  yului::drawbot::SupplierP made = yului::drawbot::NewOSSupplier();
  // detach hands the new reference over to the atomic, so whatever it replaces has to be released
  // here by hand.
  if (yului::drawbot::SupplierInterface* old = supplier.exchange(made.detach())) old->Release();
  if (supplier.load() == nullptr) yulcore::debug::ReportInputContractViolation("sSupplier", kSource, 279);
  delete resources.exchange(new yului::utility::OS_ResourceManager);
  // Registered last, so that the first request already finds the resource manager in place.
  QV::StaticImageFactory::Register(&Provide);
}

void UnregisterStaticImages() {
  QV::StaticImageFactory::Register(nullptr);
  // From here on ProvideStaticImage reads null and returns with an empty frame.
  delete resources.exchange(nullptr);
  if (yului::drawbot::SupplierInterface* old = supplier.exchange(nullptr)) old->Release();
}

void ProvideStaticImage(KWB::InterfaceRef<YW::IVideoFrame>& frame, std::int32_t imageId) {
  // Cleared first, so every early return below leaves no frame instead of the caller's old one.
  frame.Reset();
  std::u16string name = GetStaticImageName(imageId);
  yului::utility::ResourceManager* manager = resources.load();
  if (name.empty() || manager == nullptr) return;
  std::vector<std::uint8_t> bytes;
  if (!manager->LoadResource(yulcore::ToUTF8(name), "png", bytes) || bytes.empty()) return;
  // QImage alone: the toolkit's drawing objects belong to the UI thread,
  // and this runs on the caller's thread.
  QImage image;
  if (!image.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "PNG")) return;
  // A conversion that fails reports at level 1, which throws: on a worker
  // thread that must end here, with no frame.
  try {
    ConvertOSImageToVideoFrame(&image, frame);
  } catch (int) {
    frame.Reset();
  }
}

void ConvertOSImageToVideoFrame(const QImage* image, KWB::InterfaceRef<YW::IVideoFrame>& frame) {
  frame.Reset();
  if (image == nullptr || image->isNull()) {
    yulcore::utility::ReportInvalidTypeConversion();
    return;
  }
  // Straight (not premultiplied) 32-bit pixels: B, G, R, A in memory.
  QImage bgra = image->convertToFormat(QImage::Format_ARGB32);
  if (bgra.isNull() || bgra.depth() != 32) return;
  KWB::InterfaceRef<YW::IVideoFrame> made;
  if (PQ::CreateVideoFrame(made, YW::kPixelFormat_BGRA_4444_8u, bgra.width(), bgra.height(),
                           yulmediatypes::kPixelAspectRatio_Square) < 0)
    return;
  if (!made) throw KWB::NullInterfaceException();
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(made.Get(), YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(made.Get(), YW::kIID_IVideoFrameLayout);
  if (!buffer || !layout) return;
  // Size and format are the same on both sides, but the row lengths in bytes may differ, so each
  // side passes its own. The frame is handed out only on IR_OK; a partly filled one never reaches
  // the caller.
  if (IR_ScaleConvert(bgra.constBits(), static_cast<std::int32_t>(bgra.bytesPerLine()), bgra.width(),
                      bgra.height(), IR_PixelFormat_BGRA_8u, 0, buffer->GetPixels(), layout->GetRowBytes(),
                      bgra.width(), bgra.height(), IR_PixelFormat_BGRA_8u, 0, 4) == IR_OK)
    frame = made;
}

}  // namespace kelvra::ui
