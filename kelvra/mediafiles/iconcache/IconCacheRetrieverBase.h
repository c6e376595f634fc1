#pragma once

#include <cstdint>
#include <string>

#include "framework/property/RefCounted.h"
#include "mediafiles/iconcache/IIconCache.h"

namespace qd::iconCache {

// What the DV and transport-stream retrievers share: reference counting,
// their property set, and the match by file-name extension.
class IconCacheRetrieverBase : public IIconCacheRetriever, public qd::RefCounted {
 public:
  // `extensions`: lower-case, without the dot, null-terminated list.
  explicit IconCacheRetrieverBase(const char* const* extensions);

  com::HRESULT QueryInterface(const com::IID& iid, void** object) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  // 2 for the default and first requests; otherwise 0 when the icon's file
  // has one of the extensions (without regard to case), else 2.
  com::HRESULT Match(IIconCacheIcon* icon, std::int32_t kind) override;
  com::HRESULT GetProperties(property::IPropertySet** properties) override;

  // The icon's "Name" with shortcuts and "file:" prefixes resolved.
  static std::u16string GetMediaPath(IIconCacheIcon* icon);
  // The text after the last "." behind the last separator of the icon's
  // "Name", at most 32 characters; empty when there is none.
  static std::u16string GetExtension(IIconCacheIcon* icon);

 protected:
  ~IconCacheRetrieverBase() override;

 private:
  const char* const* extensions_;
  property::IPropertySet* properties_;
};

// The system's two retrievers, each with one reference, or null.
IIconCacheRetriever* CreateDVRetriever();
IIconCacheRetriever* CreateM2TRetriever();

}  // namespace qd::iconCache
