#pragma once

#include "mediafiles/iconcache/IconCacheRetrieverBase.h"

namespace qd::iconCache {

// Pictures of HDV transport streams (".m2t" files), 64 x 48, from their
// first intra picture.
class IconM2TRetriever : public IconCacheRetrieverBase {
 public:
  IconM2TRetriever();

  com::HRESULT Retrieve(IIconCacheIcon* icon, std::uint32_t width, std::uint32_t height, float aspect,
                        bitmap::bitmap_t* bitmap, bool* real) override;
};

}  // namespace qd::iconCache
