/*
 * Builds an audio pin and sets the render type that CreateRenderPin checks.
 */
#include "capture/audio/ks/CKsAudRenPin.h"

namespace qd::audio {

CKsAudRenPin::CKsAudRenPin(CKsFilter* filter, ks::ULONG pinId, std::int32_t* result)
    : CKsAudPin(filter, pinId, result) {
  type_ = kRender;
}

}  // namespace qd::audio
