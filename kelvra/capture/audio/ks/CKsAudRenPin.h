#pragma once

#include "capture/audio/ks/CKsAudPin.h"

namespace qd::audio {

// An audio pin that takes audio in: a render pin.
class CKsAudRenPin : public CKsAudPin {
 public:
  CKsAudRenPin(CKsFilter* filter, ks::ULONG pinId, std::int32_t* result);
};

}  // namespace qd::audio
