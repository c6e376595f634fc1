#pragma once

#include "KWBFoundation/InterfaceRef.h"
#include "PlaystageExport.h"
#include "Stackroot/Sequence.h"
#include "Stackroot/VideoSegments.h"

namespace QV {

// The video segments a player of a sequence plays: the segments of the
// sequence's video, forwarded, and their cutlists as the sequence's
// renderable cutlist provider (YW::IRenderableCutlistProvider). A sequence
// without video gives an object whose segment calls throw
// KWB::NullInterfaceException and that offers no cutlist. A null sequence
// throws KWB::NullInterfaceException.
PLAYSTAGE_API KWB::InterfaceRef<JQ::IVideoSegments> CreateSequenceVideoSegments(
    const KWB::InterfaceRef<JQ::ISequence>& sequence);

}  // namespace QV
