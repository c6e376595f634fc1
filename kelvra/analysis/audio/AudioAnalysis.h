#pragma once

#include <array>
#include <cstdint>

#include "framework/property/RefCounted.h"
#include "framework/property/RefCountedPtr.h"

namespace qd::ctrl {

// The result of analysing one audio buffer, counted: it travels from the
// stream's thread to the listeners on the UI thread. Only the outputs whose
// request bits were set when the buffer was analysed carry defined values.
struct AudioAnalysis : public qd::RefCounted {
  AudioAnalysis() : qd::RefCounted(1) {}

  static constexpr int kSpectrumBins = 1024;
  static constexpr int kWaveformEntries = 1024;
  static constexpr int kHistoryEntries = 1024;

  float peak[2] = {};                               // largest sample per channel, at least 0
  float clipRate[2] = {};                           // clipped runs counted, halving per buffer
  std::uint32_t clipRun[2] = {};                    // clipped samples in a row at the end of the buffer
  std::array<float, 2 * kSpectrumBins> spectrum{};  // dB, left bins then right bins
  std::array<std::int8_t, 2 * kWaveformEntries> waveform{};  // (left, right) x 127, the ring as it stands
  // Per buffer: left max, left min, right max, right min (x 127), packed
  // little-endian into one word; oldest first.
  std::array<std::uint32_t, kHistoryEntries> peakHistory{};
  float checkValues[10] = {};  // index 2 x check + channel
  std::uint32_t tag = 0;
};

using AudioAnalysisPtr = qd::RefCountedPtr<AudioAnalysis>;

// The four signed bytes of a peak-history entry.
inline std::int8_t PeakByte(std::uint32_t entry, int index) {
  return static_cast<std::int8_t>((entry >> (8 * index)) & 0xFF);
}

}  // namespace qd::ctrl
