#pragma once

namespace qd::audio {

// Trace of the kernel-streaming layer: level 1 errors, 3 to 5 warnings, 6
// method entry and exit. Lines at or below the trace level go to standard
// error; the level is 0, so nothing is written.
void CKsTrace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace qd::audio
