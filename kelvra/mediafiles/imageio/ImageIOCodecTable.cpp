/*
 * Keeps the process-wide list of still-image codecs and hands each codec's factory to the class
 * registry. Callers receive a copy of the list, so they can walk it without the lock while another
 * thread adds a codec. A separate set of class ids remembers which factories were registered, and
 * one mutex guards both the list and the set.
 */
#include "mediafiles/imageio/ImageIOCodecTable.h"

#include <array>
#include <mutex>
#include <set>
#include <vector>

#include "framework/property/ClassRegistry.h"
#include "mediafiles/imageio/CQDImageIO_TIFF.h"
#include "mediafiles/imageio/ImageIOIds.h"
#include "mediafiles/imageio/ImageIO_BMP.h"
#include "mediafiles/imageio/ImageIO_JPEG.h"
#include "mediafiles/imageio/ImageIO_PNG.h"
#include "mediafiles/imageio/ImageIO_PPM.h"
#include "mediafiles/imageio/ImageIO_PSD.h"
#include "mediafiles/imageio/ImageIO_TGA.h"

namespace qd::imageio {

namespace {

struct CodecList {
  std::mutex lock;
  std::vector<ImageIOCodecEntry> entries{
      {kCLSID_ImageIO_JPEG, &ImageIO_JPEG::Create, "JPEG"},
      {kCLSID_ImageIO_PNG, &ImageIO_PNG::Create, "PNG"},
      {kCLSID_ImageIO_BMP, &ImageIO_BMP::Create, "BMP"},
      {kCLSID_ImageIO_TGA, &ImageIO_TGA::Create, "Targa"},
      {kCLSID_ImageIO_PPM, &ImageIO_PPM::Create, "PPM"},
      {kCLSID_ImageIO_PSD, &ImageIO_PSD::Create, "PSD"},
      {kCLSID_ImageIO_TIFF, &CQDImageIO_TIFF::Create, "TIFF"},
  };
  std::set<std::array<std::uint8_t, 16>> registered;
};

CodecList& Codecs() {
  // Never deleted, so the list stays usable while static objects are destroyed at program exit.
  static CodecList* list = new CodecList;
  return *list;
}

}  // namespace

std::vector<ImageIOCodecEntry> ImageIOCodecs() {
  CodecList& list = Codecs();
  std::lock_guard hold(list.lock);
  return list.entries;
}

void RegisterImageIOCodecFactory(const ImageIOCodecEntry& entry) {
  CodecList& list = Codecs();
  {
    std::lock_guard hold(list.lock);
    // The insert tests and claims the class in one locked step, so two threads cannot both build a
    // factory for it.
    if (!list.registered.insert(entry.classId.ToBytes()).second) return;
  }
  // The factories live for the whole process, as the registry keeps pointers.
  auto* factory = new ImageIOClassFactory(entry.classId, kIID_IImageIO, entry.create);
  QDRegisterClassFactory(&factory->classId(), factory);
}

void AddImageIOCodec(const ImageIOCodecEntry& entry) {
  {
    CodecList& list = Codecs();
    std::lock_guard hold(list.lock);
    for (const ImageIOCodecEntry& listed : list.entries)
      if (listed.classId == entry.classId) return;
    list.entries.push_back(entry);
  }
  // Called after the lock is dropped: it takes the same non-recursive mutex and would deadlock
  // inside the block.
  RegisterImageIOCodecFactory(entry);
}

}  // namespace qd::imageio
