#pragma once

#include "mediafiles/iconcache/IconCacheRetrieverBase.h"

namespace qd::iconCache {

// Pictures of DV material ("avi", "mov", "omf", "mxf", "dif" files): the
// first DV frame in the first megabyte, at an eighth of its size from the
// blocks' DC coefficients.
class IconDVRetriever : public IconCacheRetrieverBase {
 public:
  IconDVRetriever();

  com::HRESULT Retrieve(IIconCacheIcon* icon, std::uint32_t width, std::uint32_t height, float aspect,
                        bitmap::bitmap_t* bitmap, bool* real) override;
};

}  // namespace qd::iconCache
