#pragma once

#include "capture/audio/ks/CKsAudFilter.h"
#include "capture/audio/ks/CKsAudRenPin.h"

namespace qd::audio {

// An audio render filter: finds and makes the render pin for a format.
class CKsAudRenFilter : public CKsAudFilter {
 public:
  static constexpr int kType = 1;

  using CKsAudFilter::CKsAudFilter;

  // The first render-sink pin that supports the format, or null.
  CKsAudPin* FindViablePin(const ks::WAVEFORMATEX* format);
  // The render pin made in the format, taken out of the filter's lists (the
  // caller owns it); null when no render-sink pin could be made in it.
  CKsAudRenPin* CreateRenderPin(const ks::WAVEFORMATEX* format);
};

}  // namespace qd::audio
