/*
 * Builds an audio pin, then marks it as a capture pin.
 */
#include "capture/audio/ks/CKsAudCapPin.h"

namespace qd::audio {

CKsAudCapPin::CKsAudCapPin(CKsFilter* filter, ks::ULONG pinId, std::int32_t* result)
    : CKsAudPin(filter, pinId, result) {
  type_ = kCapture;
}

}  // namespace qd::audio
