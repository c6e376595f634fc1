#pragma once

namespace qd::mpeg {

// The 512 coefficients D[i] of the synthesis window of ISO/IEC 11172-3
// (Table B.3) as floats.
const float* SynthesisWindow();

}  // namespace qd::mpeg
