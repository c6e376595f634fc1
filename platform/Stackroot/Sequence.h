#pragma once

#include "KWBFoundation/KWBUnknown.h"

namespace JQ {

// A sequence of the back end, named by the media calls that make a file for
// one. Sequences themselves are not part of this back end.
class ISequence : public KWB::KWBUnknown {};

}  // namespace JQ
