/*
 * Makes pictures for "m2t" files by giving the icon's resolved path to a grabber that lives for
 * one call and writes into the caller's bitmap.
 */
#include "mediafiles/iconcache/IconM2TRetriever.h"

#include <memory>
#include <new>

#include "mediafiles/iconcache/IconM2TGrabber.h"

namespace qd::iconCache {

namespace {

constexpr const char* kExtensions[] = {"m2t", nullptr};

}  // namespace

IIconCacheRetriever* CreateM2TRetriever() { return new (std::nothrow) IconM2TRetriever(); }

IconM2TRetriever::IconM2TRetriever() : IconCacheRetrieverBase(kExtensions) {}

com::HRESULT IconM2TRetriever::Retrieve(IIconCacheIcon* icon, std::uint32_t, std::uint32_t, float,
                                        bitmap::bitmap_t* bitmap, bool*) {
  if (bitmap == nullptr) return com::E_POINTER;
  auto grabber = std::make_unique<IconM2TGrabber>(bitmap);
  // Success does not prove that there is a picture; the caller has to look at the bitmap's pixels.
  return grabber->Grab(GetMediaPath(icon));
}

}  // namespace qd::iconCache
