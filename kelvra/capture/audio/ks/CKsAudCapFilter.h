#pragma once

#include "capture/audio/ks/CKsAudFilter.h"

namespace qd::audio {

// An audio capture filter; the output device makes none, the enumerator
// can.
class CKsAudCapFilter : public CKsAudFilter {
 public:
  static constexpr int kType = 2;

  using CKsAudFilter::CKsAudFilter;
};

}  // namespace qd::audio
