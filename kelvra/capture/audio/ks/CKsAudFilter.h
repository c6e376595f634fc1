#pragma once

#include "capture/audio/ks/CKsFilter.h"

namespace qd::audio {

// A filter whose pins are audio pins: sink pins taking audio in become
// render pins, those giving it out capture pins.
class CKsAudFilter : public CKsFilter {
 public:
  using CKsFilter::CKsFilter;

  // Fails ("No valid pins found on the filter") when no pin renders or
  // captures.
  std::int32_t EnumeratePins() override;
};

}  // namespace qd::audio
