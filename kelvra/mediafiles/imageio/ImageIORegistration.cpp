#include "mediafiles/imageio/ImageIORegistration.h"

#include <mutex>

#include "framework/property/ClassRegistry.h"
#include "mediafiles/imageio/CQDImageIO_TIFF.h"
#include "mediafiles/imageio/ImageIOClassFactory.h"
#include "mediafiles/imageio/ImageIOIds.h"
#include "mediafiles/imageio/ImageIOManager.h"
#include "mediafiles/imageio/ImageIO_BMP.h"
#include "mediafiles/imageio/ImageIO_JPEG.h"
#include "mediafiles/imageio/ImageIO_PNG.h"
#include "mediafiles/imageio/ImageIO_PPM.h"
#include "mediafiles/imageio/ImageIO_PSD.h"
#include "mediafiles/imageio/ImageIO_TGA.h"

namespace qd::imageio {

namespace {

// The factories live for the whole process, as the registry keeps pointers.
void Register(const com::CLSID& classId, const com::IID& interfaceId, ImageIOClassFactory::Creator create) {
  auto* factory = new ImageIOClassFactory(classId, interfaceId, create);
  QDRegisterClassFactory(&factory->classId(), factory);
}

}  // namespace

void RegisterQDImageIOManagerCOMFactory() {
  static std::once_flag once;
  std::call_once(once,
                 [] { Register(kCLSID_ImageIOManager, kIID_IImageIOManager, &ImageIOManager::GetOrCreate); });
}

void RegisterQDImageIO_PNGCOMFactory() {
  static std::once_flag once;
  std::call_once(once, [] { Register(kCLSID_ImageIO_PNG, kIID_IImageIO, &ImageIO_PNG::Create); });
}

void RegisterQDImageIO_JPEGCOMFactory() {
  static std::once_flag once;
  std::call_once(once, [] { Register(kCLSID_ImageIO_JPEG, kIID_IImageIO, &ImageIO_JPEG::Create); });
}

void RegisterQDImageIO_BMPCOMFactory() {
  static std::once_flag once;
  std::call_once(once, [] { Register(kCLSID_ImageIO_BMP, kIID_IImageIO, &ImageIO_BMP::Create); });
}

void RegisterQDImageIO_TIFFCOMFactory() {
  static std::once_flag once;
  std::call_once(once, [] { Register(kCLSID_ImageIO_TIFF, kIID_IImageIO, &CQDImageIO_TIFF::Create); });
}

void RegisterQDImageIO_PSDCOMFactory() {
  static std::once_flag once;
  std::call_once(once, [] { Register(kCLSID_ImageIO_PSD, kIID_IImageIO, &ImageIO_PSD::Create); });
}

void RegisterQDImageIO_PPMCOMFactory() {
  static std::once_flag once;
  std::call_once(once, [] { Register(kCLSID_ImageIO_PPM, kIID_IImageIO, &ImageIO_PPM::Create); });
}

void RegisterQDImageIO_TGACOMFactory() {
  static std::once_flag once;
  std::call_once(once, [] { Register(kCLSID_ImageIO_TGA, kIID_IImageIO, &ImageIO_TGA::Create); });
}

void RegisterImageIOClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterQDImageIOManagerCOMFactory();
    RegisterQDImageIO_PNGCOMFactory();
    RegisterQDImageIO_JPEGCOMFactory();
    RegisterQDImageIO_BMPCOMFactory();
    RegisterQDImageIO_TIFFCOMFactory();
    RegisterQDImageIO_PSDCOMFactory();
    RegisterQDImageIO_PPMCOMFactory();
    RegisterQDImageIO_TGACOMFactory();
  });
}

}  // namespace qd::imageio
