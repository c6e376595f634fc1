#include "mediafiles/mpeg/AudioSynthesisWindow.h"

namespace qd::mpeg {

// The window's 512 values have to be entered from the standard's own table;
// no copy of it was at hand when this decoder was written, and a window
// designed to look alike would not reproduce the standard's output. Until the
// table is entered the decoders parse and requantise frames but report that
// they cannot synthesise.
const float* SynthesisWindow() { return nullptr; }

}  // namespace qd::mpeg
