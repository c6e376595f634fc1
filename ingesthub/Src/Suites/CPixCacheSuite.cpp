// "Corvane CPix Cache Suite" v1 to v3: plug-in pixel buffers kept in an
// importer's frame cache, raw pages beside them, and frames in the shared
// video frame cache under ids the plug-in makes.
#include <optional>
#include <string_view>

#include "HostCallbackSuites.h"
#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/SharedVideoFrameCache.h"
#include "SuiteCall.h"
#include "Tapewell/BinaryData.h"

namespace QV {
namespace {

using namespace suites;

CPixHand Hand(CvCPixHandle pix) { return reinterpret_cast<CPixHand>(pix); }
CvCPixHandle Handle(CPixHand pix) { return reinterpret_cast<CvCPixHandle>(pix); }

// The null test comes first, so cpixGetPixels is not called with a null handle. The calls that add
// use this to turn away a CPix without pixel memory before they ask for its frame or mapping.
bool HasPixels(CvCPixHandle pix) { return pix != nullptr && cpixGetPixels(Hand(pix)) != nullptr; }

// The plug-in's bytes; nullopt for a length below 0 or bytes missing.
std::optional<YW::BinaryData> DataOf(const void* data, std::int32_t length) {
  // Length 0 is valid whatever the pointer: (nullptr, 0) gives empty data, while (nullptr, 4) and
  // a length of -1 are refused.
  if (length < 0 || (length > 0 && data == nullptr)) return std::nullopt;
  return length == 0 ? YW::BinaryData() : YW::BinaryData(data, length);
}

// A plug-in's id text; nullopt for a null, malformed or nil one.
std::optional<com::GUID> KeyOf(const char* text) {
  if (text == nullptr) return std::nullopt;
  auto key = com::GUID::FromString(std::string_view(text));
  if (!key || *key == com::GUID{}) return std::nullopt;
  return key;
}

// Stores the video frame behind the CPix under file index, frame key and binary data together;
// GetFrameWithBinary passes the same three to its lookup. A CPix with pixels but no video frame is
// a bad argument, just like an unknown instance.
std::int32_t AddFrameWithBinary(std::int32_t instanceID, std::int32_t fileIndex, CvCPixHandle pix,
                                std::uint32_t frameKey, const void* data, std::int32_t length) {
  return Guarded(kException, [&] {
    if (!HasPixels(pix)) return kBadArgument;
    const auto binary = DataOf(data, length);
    if (!binary) return kBadArgument;
    ImporterHold holder;
    Importer* importer = FindImporter(instanceID, holder);
    const YW::VideoFrameRef frame = PQ::GetVideoFrameFromCPix(Hand(pix));
    if (importer == nullptr || !frame) return kBadArgument;
    return importer->AddFrameToCache(frame, fileIndex, frameKey, *binary) < 0 ? kFailed : kNoError;
  });
}

// Tries the caller's formats in order and returns a new CPix for the first one the cache can
// serve, so the preferred format belongs at the front. With formats {A, B} and only B cached, i =
// 0 misses, i = 1 hits and B is returned. Once the list has passed its test *out is cleared, so a
// later failure leaves null there and not an old handle.
std::int32_t GetFrameWithBinary(std::int32_t instanceID, std::int32_t fileIndex, std::uint32_t frameKey,
                                std::int32_t count, const CvCPixCacheFormat* formats, CvCPixHandle* out,
                                const void* data, std::int32_t length) {
  return Guarded(kException, [&] {
    if (out == nullptr || count <= 0 || formats == nullptr) return kBadArgument;
    *out = nullptr;
    const auto binary = DataOf(data, length);
    if (!binary) return kBadArgument;
    ImporterHold holder;
    Importer* importer = FindImporter(instanceID, holder);
    if (importer == nullptr) return kBadArgument;
    for (std::int32_t i = 0; i < count; ++i) {
      JQ::FrameFormat format;
      // A pixel format of 0 stands for any format; other values are translated from the SDK's
      // codes. Width and height go into the lookup as given, while the aspect ratio is left open.
      format.pixelFormat =
          formats[i].pixelFormat == 0 ? YW::kPixelFormat_Any : PQ::SDKToJQPixelFormat(formats[i].pixelFormat);
      format.rect = JQ::FrameRect{0, 0, formats[i].width, formats[i].height};
      format.pixelAspectRatio = yulmediatypes::kPixelAspectRatio_Any;
      format.renderQuality = yulmediatypes::kRenderQuality_Full;
      YW::VideoFrameRef frame;
      // A negative result and an empty frame both count as a miss and lead to the next format. A
      // hit ends the search: if no CPix can be made from it, the call fails without trying the
      // rest.
      if (importer->GetFrameFromCache(frame, fileIndex, frameKey, format, *binary) < 0 || !frame) continue;
      *out = Handle(PQ::NewCPixFromVideoFrame(frame));
      return *out != nullptr ? kNoError : kFailed;
    }
    return kFailed;
  });
}

// Version 1 has no binary data: null and 0 become empty data in DataOf, so its calls look the same
// to the importer as version 2 calls of length 0.
std::int32_t AddFrame1(std::int32_t instanceID, std::int32_t fileIndex, CvCPixHandle pix, std::uint32_t key) {
  return AddFrameWithBinary(instanceID, fileIndex, pix, key, nullptr, 0);
}

std::int32_t GetFrame1(std::int32_t instanceID, std::int32_t fileIndex, std::uint32_t key, std::int32_t count,
                       const CvCPixCacheFormat* formats, CvCPixHandle* out) {
  return GetFrameWithBinary(instanceID, fileIndex, key, count, formats, out, nullptr, 0);
}

// Stores the memory access behind the CPix and not its video frame, under the number alone: there
// is no file index or binary data to tell pages apart.
std::int32_t AddRawPage(std::int32_t instanceID, CvCPixHandle pix, std::uint32_t key) {
  return Guarded(kException, [&] {
    if (!HasPixels(pix)) return kBadArgument;
    ImporterHold holder;
    Importer* importer = FindImporter(instanceID, holder);
    if (importer == nullptr) return kBadArgument;
    KWB::InterfaceRef<KWB::KWBUnknown> mapping = PQ::GetCPixHandFrameMapping(Hand(pix));
    void* face = nullptr;
    if (!mapping || mapping->QueryInterface(PQ::kIID_IVideoFrameMemoryAccess, &face) != 0 || face == nullptr)
      return kBadArgument;
    // Adopt takes over the reference that QueryInterface gave out, so face needs no release of its
    // own here.
    auto page = Importer::RawFrameRef::Adopt(static_cast<PQ::IVideoFrameMemoryAccess*>(face));
    return importer->AddRawFrameToCache(page, key) < 0 ? kFailed : kNoError;
  });
}

std::int32_t GetRawPage(std::int32_t instanceID, std::uint32_t key, CvCPixHandle* out) {
  return Guarded(kException, [&] {
    if (out == nullptr) return kBadArgument;
    *out = nullptr;
    ImporterHold holder;
    Importer* importer = FindImporter(instanceID, holder);
    if (importer == nullptr) return kBadArgument;
    Importer::RawFrameRef page;
    if (importer->GetRawFrameFromCache(page, key) < 0 || !page) return kFailed;
    *out = Handle(PQ::NewCPixFromVideoMemoryAccess(page));
    return *out != nullptr ? kNoError : kFailed;
  });
}

// The shared cache is reached without an importer, so there is no instance id and the id text is
// the whole key.
std::int32_t AddToSharedCache(const char* text, CvCPixHandle pix) {
  return Guarded(kException, [&] {
    const auto key = KeyOf(text);
    if (!key || !HasPixels(pix)) return kBadArgument;
    const YW::VideoFrameRef frame = PQ::GetVideoFrameFromCPix(Hand(pix));
    if (!frame) return kBadArgument;
    PQ::SharedVideoFrameCache::InsertIntoCache(frame, *key, 10);
    return kNoError;
  });
}

std::int32_t GetFromSharedCache(const char* text, CvCPixHandle* out) {
  return Guarded(kException, [&] {
    if (out == nullptr) return kBadArgument;
    *out = nullptr;
    const auto key = KeyOf(text);
    if (!key) return kBadArgument;
    const YW::VideoFrameRef frame = PQ::SharedVideoFrameCache::RetrieveFromCache(*key);
    // A miss is no error here, unlike in GetFrameWithBinary: the call still returns kNoError, so
    // the plug-in has to test *out for null.
    if (frame) *out = Handle(PQ::NewCPixFromVideoFrame(frame));
    return kNoError;
  });
}

std::int32_t RegisterDependency(const char* text) {
  return Guarded(kException, [&] {
    const auto key = KeyOf(text);
    if (!key) return kBadArgument;
    PQ::SharedVideoFrameCache::RegisterDependencyOnFrame(*key);
    return kNoError;
  });
}

std::int32_t UnregisterDependency(const char* text) {
  return Guarded(kException, [&] {
    const auto key = KeyOf(text);
    if (!key) return kBadArgument;
    PQ::SharedVideoFrameCache::UnregisterDependencyOnFrame(*key);
    return kNoError;
  });
}

}  // namespace

// The entries are positional and must follow the order of the suite struct's fields. Functions of
// equal signature, such as RegisterDependency and UnregisterDependency in the next table, could be
// swapped without a compile error.
const CvCPixCacheSuite1 HostCallbackSuites::kCPixCache1{AddFrame1, GetFrame1, AddRawPage, GetRawPage};
const CvCPixCacheSuite2 HostCallbackSuites::kCPixCache2{
    AddFrameWithBinary, GetFrameWithBinary, AddRawPage,         GetRawPage,
    AddToSharedCache,   GetFromSharedCache, RegisterDependency, UnregisterDependency};

}  // namespace QV
