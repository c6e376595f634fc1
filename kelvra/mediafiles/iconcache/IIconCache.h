#pragma once

#include <cstdint>

#include "com/Unknown.h"
#include "framework/property/IPropertySet.h"
#include "picture/Bitmap.h"

namespace qd::iconCache {

// {f954bcb8-fac0-4c11-bfe9-b949e8817e31}
inline constexpr com::IID kIID_IIconCache{
    0xf954bcb8, 0xfac0, 0x4c11, {0xbf, 0xe9, 0xb9, 0x49, 0xe8, 0x81, 0x7e, 0x31}};
// {ee042ba4-b4de-4f23-8bd8-348486f420e5}
inline constexpr com::IID kIID_IIconCacheIcon{
    0xee042ba4, 0xb4de, 0x4f23, {0x8b, 0xd8, 0x34, 0x84, 0x86, 0xf4, 0x20, 0xe5}};
// {acad3651-0ec3-4e90-ac99-1d370bc21305}
inline constexpr com::IID kIID_IIconCacheRetriever{
    0xacad3651, 0x0ec3, 0x4e90, {0xac, 0x99, 0x1d, 0x37, 0x0b, 0xc2, 0x13, 0x05}};

class IIconCacheIcon;

// Told of an icon's picture, on the thread that stored it (the cache's
// worker) or that asked for it (GetBitmap), with the icon's lock held.
class IIconCacheSink {
 public:
  virtual ~IIconCacheSink() = default;
  virtual void OnIconChanged(IIconCacheIcon* icon, const bitmap::bitmap_t& bitmap, bool real) = 0;
  virtual void OnIconReleased(IIconCacheIcon* icon) = 0;
};

// Request kinds.
enum RequestKind : std::int32_t {
  kRequestDefault = 0,   // the default picture (only with a default retriever)
  kRequestRetrieve = 1,  // a retrieval
  kRequestFirst = 2,     // the first request for an icon
  kRequestRefresh = 3,   // the file changed on disk
};

// The small picture of one media file, shared by everybody who asks for
// that path.
class IIconCacheIcon : public com::IUnknown {
 public:
  virtual ~IIconCacheIcon() = default;
  // 0 when the picture was delivered (to `sink`, when given), 1 while it is
  // pending, E_FAIL when it cannot be made. With `wait` the call waits for
  // the picture.
  virtual com::HRESULT GetBitmap(IIconCacheSink* sink, bool wait) = 0;
  // Sinks are not counted; a sink removes itself before it goes away.
  virtual com::HRESULT AddSink(IIconCacheSink* sink) = 0;
  // 0 removed, 1 not found.
  virtual com::HRESULT RemoveSink(IIconCacheSink* sink) = 0;
  // "Name" (the media path), "HasIcon", "IsDefault"; with a reference.
  virtual com::HRESULT GetProperties(property::IPropertySet** properties) = 0;
};

// Makes pictures of the files it handles.
class IIconCacheRetriever : public com::IUnknown {
 public:
  virtual ~IIconCacheRetriever() = default;
  // 0 when this retriever handles the icon for that request kind, 2 when not.
  virtual com::HRESULT Match(IIconCacheIcon* icon, std::int32_t kind) = 0;
  // Makes the icon's picture into `bitmap` (any size and format).
  virtual com::HRESULT Retrieve(IIconCacheIcon* icon, std::uint32_t width, std::uint32_t height, float aspect,
                                bitmap::bitmap_t* bitmap, bool* real) = 0;
  virtual com::HRESULT GetProperties(property::IPropertySet** properties) = 0;
};

// The thumbnail cache: one icon per media path, filled in the background by
// the retrievers, scaled to the icon size, refreshed when its file changes.
class IIconCache : public com::IUnknown {
 public:
  virtual ~IIconCache() = default;
  virtual com::HRESULT SetIconSize(std::uint32_t width, std::uint32_t height, float aspect) = 0;
  // The icon of a path (paths are compared exactly), with a reference.
  virtual com::HRESULT GetIcon(const char16_t* path, IIconCacheIcon** icon) = 0;
  virtual com::HRESULT AddRetriever(IIconCacheRetriever* retriever) = 0;
  // Drops every queued request (their icons wait to be asked again) and
  // forgets the icons.
  virtual com::HRESULT ClearPending() = 0;
  // "width", "height", "aspect"; with a reference.
  virtual com::HRESULT GetProperties(property::IPropertySet** properties) = 0;
  virtual com::HRESULT SetDefaultRetriever(IIconCacheRetriever* retriever) = 0;
};

// A new cache with its worker and surveyor threads running, or null.
IIconCache* CreateIconCache();

}  // namespace qd::iconCache
