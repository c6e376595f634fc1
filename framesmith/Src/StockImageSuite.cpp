/*
 * Gives plug-ins a one-function table that turns a kind number into a CPix of a built-in still
 * image. GetStockImage checks its input, gets the frame from StaticImageFactory and wraps it for
 * the plug-in.
 */
#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Sprigwell/SprigwellSupport.h"
#include "framesmith/Inc/PluginImageSuites.h"
#include "framesmith/Inc/StaticImageFactory.h"
#include "framesmith/Src/SuiteGuard.h"

// The program's six built-in still images for plug-ins, at the size,
// format and pixel shape asked for.

namespace QV {

namespace {

// The still image id of each kind, 1 to 6.
constexpr std::int32_t kStillImageOfKind[] = {3, 4, 5, 6, 1, 2};

std::int32_t GetStockImage(CPix*** out, std::int32_t kind, std::int32_t width, std::int32_t height,
                           std::uint32_t pixelFormat, std::uint32_t numerator, std::uint32_t denominator) {
  return Guarded([&] {
    // All input is tested before use. The size has to be positive because it is cast to unsigned
    // below, and the kind has to be 1 to 6 because it indexes the table: kind 1 reads entry 0 and
    // gives image 3, kind 6 gives image 2.
    if (!out || width < 1 || height < 1 || !PQ::IsValidSDKPixelFormat(pixelFormat) || kind < 1 || kind > 6) {
      return CV_SUITE_BAD_ARGUMENT;
    }
    const YW::VideoFrameRef image = StaticImageFactory::LoadImage(
        kStillImageOfKind[kind - 1], static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
        PQ::SDKToJQPixelFormat(pixelFormat),
        {static_cast<std::int32_t>(numerator), static_cast<std::int32_t>(denominator)},
        yulmediatypes::kRenderQuality_Full);
    if (!image) return CV_SUITE_OUT_OF_MEMORY;
    CPixHand pix = PQ::NewCPixFromVideoFrame(image);
    if (!pix || !*pix) {
      // A handle can exist with no picture in it, and it still has to be disposed of here because
      // the plug-in never receives it.
      if (pix) cpixDispose(pix);
      return CV_SUITE_OUT_OF_MEMORY;
    }
    *out = pix;
    return 0;
  });
}

const CvStockImageSuite kStockImageSuite = {GetStockImage};

}  // namespace

const CvStockImageSuite* GetStockImageSuite() { return &kStockImageSuite; }

std::int32_t RegisterStockImageSuite() {
  return SprigwellSupport::RegisterSuite(CV_STOCK_IMAGE_SUITE, 1, &kStockImageSuite);
}

}  // namespace QV
