#pragma once

#include <array>
#include <cstdint>

#include "analysis/audio/AudioCheckParams.h"
#include "analysis/audio/AudioCheckState.h"

namespace qd::ctrl {

class AudioCheckEngine;

// The per-channel half of the check engine: the level pass over each block
// (clipping, low volume, loud noise, no signal) and the humming check on the
// block spectrum. All positions are frames since the engine was initialised.
class AudioCheckChannel {
 public:
  static constexpr int kSpectrumBins = 2049;

  AudioCheckChannel(AudioCheckEngine* engine, int index);

  // Back to the state after initialisation: levels, spectra and every check
  // idle, without reports.
  void Clear();

  void LevelPass(const float* block);
  void CheckHum();

  // Activates or deactivates a check, reporting only a real change.
  void SetCheckActive(int check, bool active);
  // Ends an active check with a report and returns its state machine to idle.
  void ResetCheck(int check);

  const AudioCheckState& State(int check) const { return states_[check]; }
  float BlockPeak() const { return blockPeak_; }
  float AverageLevel() const { return averageLevel_; }
  std::array<float, kSpectrumBins>& Spectrum() { return spectrum_; }
  const std::array<float, kSpectrumBins>& Spectrum() const { return spectrum_; }
  const std::array<float, kSpectrumBins>& AveragedSpectrum() const { return averaged_; }

 private:
  void UpdateClipValue();
  void ClippingSample(std::int64_t position, float sample);
  void LowVolume(std::int64_t start, std::int64_t end, float rms);
  void LowVolumeInBand(std::int64_t end, float level);
  void EndLowVolume();
  void AddLowVolumeLevel(float level);
  void LoudNoise(std::int64_t start, std::int64_t end, float peak);
  void NoSignal(std::int64_t position);
  float HumRatio() const;

  AudioCheckEngine* engine_;
  int index_;
  float dc_ = 0;
  float blockPeak_ = 0;
  float blockRms_ = 0;
  float averageLevel_ = 0;
  std::array<float, kSpectrumBins> spectrum_{};
  std::array<float, kSpectrumBins> averaged_{};
  std::uint32_t clipCount_ = 0;
  std::int64_t clipGroupDeadline_ = 0;
  std::int64_t clipMaxDeadline_ = 0;
  std::uint32_t lowState_ = 0;
  std::int64_t lowDeadline_ = 0;
  std::int64_t dipDeadline_ = 0;
  float filteredLevel_ = 0;
  double lowSum_ = 0;
  std::uint32_t lowCount_ = 0;
  std::uint32_t noiseState_ = 0;
  std::int64_t noiseDeadline_ = 0;
  float burstBaseline_ = 0;
  float burstPeak_ = 0;
  float smoothedLogPeak_ = 0;
  bool peakSeen_ = false;  // a sub-block's level since the reset
  std::uint32_t humState_ = 0;
  double humSum_ = 0;
  std::uint32_t humCount_ = 0;
  std::int64_t humMinDeadline_ = 0;
  std::int64_t humMaxDeadline_ = 0;
  std::array<AudioCheckState, kAudioCheckCount> states_{};
};

}  // namespace qd::ctrl
