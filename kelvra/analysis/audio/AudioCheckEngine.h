#pragma once

#include <array>
#include <cstdint>

#include "analysis/audio/AudioCheckChannel.h"
#include "analysis/audio/AudioCheckNotify.h"
#include "analysis/audio/AudioCheckParams.h"
#include "analysis/audio/ComplexFft.h"

namespace qd::ctrl {

// Watches a stereo signal for clipping, low volume, loud noise bursts,
// humming and missing signal, per channel, and reports every change of a
// check's state to its AudioCheckNotify. Samples are taken in blocks of 4096
// frames and worked on in 16-bit units (full scale 32768). The engine has no
// lock: its owner serialises every call.
class AudioCheckEngine {
 public:
  static constexpr std::uint32_t kBlockFrames = 4096;
  static constexpr std::uint32_t kSubBlockFrames = 512;

  // Values derived from the parameters and the sample rate.
  struct Derived {
    float averageLevelCoefficient = 0;
    float lowEdge = 0;
    float presentLevel = 0;
    float noSignalLevel = 0;
    float noSignalHysteresis = 1;
    float clipLow = 0;
    float clipHigh = 0;
    float levelFilterCoefficient = 0;
    float peakSmoothingCoefficient = 0;
    float attackStep = 0;
    float decayStep = 0;
    float spectrumAveragingCoefficient = 0;
    std::int32_t humStep = 0;
    float humLowLevel = 0;
  };

  AudioCheckEngine();
  AudioCheckEngine(const AudioCheckEngine&) = delete;
  AudioCheckEngine& operator=(const AudioCheckEngine&) = delete;

  void SetNotify(AudioCheckNotify* notify) { notify_ = notify; }

  void Init(float sampleRate);
  const AudioCheckParams& GetParams() const { return params_; }
  void SetParams(const AudioCheckParams& params);
  void SetDefaults();
  void Reset();

  // Frames interleaved left, right, full scale 1.0.
  void Feed(const float* frames, std::uint32_t count);

  // Ends every active check of both channels with a report.
  void EndActiveChecks();

  std::int64_t Position() const { return static_cast<std::int64_t>(position_); }
  float SampleRate() const { return sampleRate_; }
  float DcCoefficient() const { return dcCoefficient_; }
  const Derived& Values() const { return derived_; }
  const AudioCheckChannel& Channel(int index) const { return channels_[index]; }
  // A time parameter in frames at the current rate.
  std::int64_t Frames(float seconds) const;

 private:
  friend class AudioCheckChannel;

  void UpdateDerived();
  void ProcessBlock();
  void BlockSpectrum();
  void Report(int check, int channel, const AudioCheckState& state);

  std::array<float, 2 * kBlockFrames> block_{};
  std::uint32_t fill_ = 0;
  std::uint64_t position_ = 0;
  AudioCheckNotify* notify_ = nullptr;
  std::array<float, kBlockFrames / 2> window_{};
  ComplexFft fft_;
  float dcCoefficient_ = 0;
  AudioCheckParams params_;
  float sampleRate_ = 48000.0f;
  Derived derived_;
  std::array<AudioCheckChannel, 2> channels_;
};

}  // namespace qd::ctrl
