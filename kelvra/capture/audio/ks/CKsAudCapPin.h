#pragma once

#include "capture/audio/ks/CKsAudPin.h"

namespace qd::audio {

// An audio pin that gives audio out: a capture pin.
class CKsAudCapPin : public CKsAudPin {
 public:
  CKsAudCapPin(CKsFilter* filter, ks::ULONG pinId, std::int32_t* result);
};

}  // namespace qd::audio
