/*
 * Puts the factories of the manager and the codecs into the class registry. A codec function looks
 * up its row in the codec table by class id, and the table's own record of registered classes
 * drops repeats. This has to happen before a manager is built, since its constructor creates each
 * codec through the registry.
 */
#include "mediafiles/imageio/ImageIORegistration.h"

#include <mutex>

#include "framework/property/ClassRegistry.h"
#include "mediafiles/imageio/ImageIOClassFactory.h"
#include "mediafiles/imageio/ImageIOCodecTable.h"
#include "mediafiles/imageio/ImageIOIds.h"
#include "mediafiles/imageio/ImageIOManager.h"

namespace qd::imageio {

namespace {

// Registers the row of the codec table that holds `classId`.
void RegisterCodec(const com::CLSID& classId) {
  // A class that has no row registers nothing.
  for (const ImageIOCodecEntry& entry : ImageIOCodecs())
    if (entry.classId == classId) RegisterImageIOCodecFactory(entry);
}

}  // namespace

void RegisterQDImageIOManagerCOMFactory() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The factories live for the whole process, as the registry keeps pointers.
    auto* factory =
        new ImageIOClassFactory(kCLSID_ImageIOManager, kIID_IImageIOManager, &ImageIOManager::GetOrCreate);
    QDRegisterClassFactory(&factory->classId(), factory);
  });
}

void RegisterQDImageIO_PNGCOMFactory() { RegisterCodec(kCLSID_ImageIO_PNG); }
void RegisterQDImageIO_JPEGCOMFactory() { RegisterCodec(kCLSID_ImageIO_JPEG); }
void RegisterQDImageIO_BMPCOMFactory() { RegisterCodec(kCLSID_ImageIO_BMP); }
void RegisterQDImageIO_TIFFCOMFactory() { RegisterCodec(kCLSID_ImageIO_TIFF); }
void RegisterQDImageIO_PSDCOMFactory() { RegisterCodec(kCLSID_ImageIO_PSD); }
void RegisterQDImageIO_PPMCOMFactory() { RegisterCodec(kCLSID_ImageIO_PPM); }
void RegisterQDImageIO_TGACOMFactory() { RegisterCodec(kCLSID_ImageIO_TGA); }

void RegisterImageIOClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Uses its own once flag, so calling it inside this call_once does not deadlock, and an
    // earlier separate call is harmless.
    RegisterQDImageIOManagerCOMFactory();
    // Walks the whole table, so codecs added before the first call are covered as well.
    for (const ImageIOCodecEntry& entry : ImageIOCodecs()) RegisterImageIOCodecFactory(entry);
  });
}

}  // namespace qd::imageio
