#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "com/Stream.h"
#include "framework/os/MemoryFile.h"
#include "framework/os/MyStream.h"
#include "framework/property/ClassRegistry.h"
#include "framework/property/Registrars.h"
#include "mediafiles/imageio/IImageIO.h"
#include "mediafiles/imageio/IImageIOManager.h"
#include "mediafiles/imageio/ImageIOIds.h"
#include "mediafiles/imageio/ImageIORegistration.h"
#include "picture/Bitmap.h"
#include "testing/FuzzCheck.h"
#include "yulcore/Trace.h"

// What the still-image harnesses share: the file's bytes go to one codec as
// a stream, once to describe the picture and once to decode it (a codec
// object serves one operation), and once through the manager, which picks
// the codec by the file's first bytes. A decoded picture has pixels and the
// size the description gave.
namespace qd::imageio::fuzz {

inline com::IStream* StreamOver(const std::uint8_t* data, std::size_t size) {
  auto* file = new qd::os::MemoryFile(nullptr, 0, 0, u"Mem:");
  if (size > 0) file->Write(data, static_cast<std::int32_t>(size), nullptr);
  file->Seek(0, 0);
  return qd::os::CreateFileStream(file);
}

inline IImageIOManager* Manager() {
  static IImageIOManager* manager = [] {
    qd::property::RegisterFrameworkClasses();
    RegisterImageIOClasses();
    IImageIOManager* created = nullptr;
    QDCoCreateInstance(kCLSID_ImageIOManager, kIID_IImageIOManager, reinterpret_cast<void**>(&created));
    return created;
  }();
  return manager;
}

inline void LoadWith(const com::CLSID& codecClass, const std::uint8_t* data, std::size_t size) {
  IImageIOManager* manager = Manager();
  KELVRA_FUZZ_CHECK(manager != nullptr);
  bitmap::bitmap_t described;
  bool haveDescription = false;
  IImageIO* codec = nullptr;
  if (manager->CreateCodec(codecClass, &codec) >= 0 && codec != nullptr) {
    com::IStream* stream = StreamOver(data, size);
    codec->SetStream(stream, 0);
    stream->Release();
    // Codecs that describe nothing without decoding answer an empty record.
    haveDescription = codec->GetInfo(&described, nullptr) >= 0 && described.width != 0;
    codec->Release();
  }
  codec = nullptr;
  if (manager->CreateCodec(codecClass, &codec) >= 0 && codec != nullptr) {
    com::IStream* stream = StreamOver(data, size);
    codec->SetStream(stream, 0);
    stream->Release();
    bitmap::bitmap_t picture;
    if (codec->Load(&picture, nullptr) >= 0) {
      KELVRA_FUZZ_CHECK(picture.HasPixels() && picture.width > 0 && picture.height > 0);
      if (haveDescription) {
        if (picture.width != described.width || picture.height != described.height)
          yulcore::debug::Log("fuzz", yulcore::debug::kTraceError, "described %ux%u, loaded %ux%u",
                              described.width, described.height, picture.width, picture.height);
        KELVRA_FUZZ_CHECK(picture.width == described.width && picture.height == described.height);
      }
    }
    codec->Release();
  }
  com::IStream* stream = StreamOver(data, size);
  bitmap::bitmap_t picked;
  manager->LoadImage(stream, &picked, nullptr, nullptr);
  stream->Release();
}

}  // namespace qd::imageio::fuzz
