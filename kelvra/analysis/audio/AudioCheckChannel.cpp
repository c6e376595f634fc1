/*
 * Runs five quality checks on one channel of interleaved stereo blocks and reports each start and
 * end of an alert to the engine. LevelPass measures a block in sub-blocks, driving the clipping,
 * low volume and loud noise checks, and then judges the missing signal from the whole block.
 * CheckHum works on the spectrum and on the peak LevelPass stored, so LevelPass has to run first
 * for the same block. Both expect the engine's position to lie at the end of that block already.
 * Times are frame positions, with the end exclusive.
 */
#include "analysis/audio/AudioCheckChannel.h"

#include <algorithm>
#include <cmath>

#include "analysis/audio/AudioCheckEngine.h"
#include "analysis/audio/BitLog.h"

namespace qd::ctrl {

namespace {

constexpr float kFloorLevel = 0x1p-15f;  // one 16-bit step: the quietest level a check tells apart

// The two dip states are short drops below the band, before and after the episode has become an
// alert.
enum LowVolumeState : std::uint32_t { kLowIdle, kLowInBand, kLowDip, kLowAlert, kLowAlertDip };

}  // namespace

AudioCheckChannel::AudioCheckChannel(AudioCheckEngine* engine, int index) : engine_(engine), index_(index) {
  Clear();
}

// Open alerts are wiped without a report, so a caller that wants listeners to see them end must
// use ResetCheck first.
void AudioCheckChannel::Clear() {
  dc_ = blockPeak_ = blockRms_ = averageLevel_ = 0;
  spectrum_.fill(0);
  averaged_.fill(0);
  clipCount_ = 0;
  clipGroupDeadline_ = clipMaxDeadline_ = 0;
  lowState_ = kLowIdle;
  lowDeadline_ = dipDeadline_ = 0;
  filteredLevel_ = 0;
  lowSum_ = 0;
  lowCount_ = 0;
  noiseState_ = 0;
  noiseDeadline_ = 0;
  burstBaseline_ = burstPeak_ = 0;
  smoothedLogPeak_ = static_cast<float>(BitLog(kFloorLevel));
  peakSeen_ = false;
  humState_ = 0;
  humSum_ = 0;
  humCount_ = 0;
  humMinDeadline_ = humMaxDeadline_ = 0;
  states_.fill(AudioCheckState{});
}

// Only a change is reported, and the state is passed on as it stands, so callers set start, end
// and value before the call.
void AudioCheckChannel::SetCheckActive(int check, bool active) {
  AudioCheckState& state = states_[check];
  if ((state.active != 0) == active) return;
  state.active = active ? 1 : 0;
  engine_->Report(check, index_, state);
}

// Ends an open alert and puts its state machine back to idle; otherwise the machine would go on
// extending an alert that is no longer active. An episode that has not yet become an alert is left
// alone.
void AudioCheckChannel::ResetCheck(int check) {
  if (!states_[check].active) return;
  switch (check) {
    case kCheckClipping:
      UpdateClipValue();
      break;
    case kCheckLowVolume:
      lowState_ = kLowIdle;
      break;
    case kCheckLoudNoise:
      noiseState_ = 0;
      break;
    case kCheckHumming:
      humState_ = 0;
      break;
    default:
      break;
  }
  SetCheckActive(check, false);
}

void AudioCheckChannel::UpdateClipValue() {
  AudioCheckState& state = states_[kCheckClipping];
  const std::int64_t span = state.end - state.start;
  // Twice the share of clipped samples in the alert's span, capped at 1: 3 clipped samples in 10
  // give 0.6, and 5 or more give 1.
  state.value = span > 0 ? std::min(1.0f, 2.0f * clipCount_ / static_cast<float>(span)) : 1.0f;
}

// The first clipped sample opens an alert at once. Each further one moves the group deadline on,
// so clips closer together than clipGroupTime share one alert, which ends at the first unclipped
// sample at or past that deadline.
void AudioCheckChannel::ClippingSample(std::int64_t p, float x) {
  const auto& d = engine_->derived_;
  AudioCheckState& state = states_[kCheckClipping];
  if (x <= d.clipLow || x >= d.clipHigh) {
    // An alert older than clipMaxTime is ended here, and as it is then inactive, the code below
    // opens a new one at this same sample. Lasting clipping is thus reported in pieces.
    if (state.active && p >= clipMaxDeadline_) {
      UpdateClipValue();
      SetCheckActive(kCheckClipping, false);
    }
    clipGroupDeadline_ = p + engine_->Frames(engine_->params_.clipGroupTime);
    ++clipCount_;
    state.end = p + 1;
    if (!state.active) {
      clipMaxDeadline_ = p + engine_->Frames(engine_->params_.clipMaxTime);
      clipCount_ = 1;
      state.start = p;
      state.value = 1.0f;
      SetCheckActive(kCheckClipping, true);
    }
  } else if (state.active && p >= clipGroupDeadline_) {
    UpdateClipValue();
    SetCheckActive(kCheckClipping, false);
  }
}

void AudioCheckChannel::LevelPass(const float* block) {
  const auto& d = engine_->derived_;
  const std::uint32_t enable = engine_->params_.enableBits;
  const float dcCoefficient = engine_->dcCoefficient_;
  const std::int64_t blockStart = engine_->Position() - AudioCheckEngine::kBlockFrames;
  blockPeak_ = 0;
  // A loud noise alert is momentary: raised in one block, it is ended when the next block begins.
  if (states_[kCheckLoudNoise].active) SetCheckActive(kCheckLoudNoise, false);

  double blockEnergy = 0;
  for (std::uint32_t sub = 0; sub < AudioCheckEngine::kBlockFrames;
       sub += AudioCheckEngine::kSubBlockFrames) {
    const std::int64_t s = blockStart + sub;
    double energy = 0;
    float peak = 0;
    for (std::uint32_t i = 0; i < AudioCheckEngine::kSubBlockFrames; ++i) {
      const float x = block[2 * (sub + i) + index_];
      // Levels are measured against the running mean, so a constant offset does not count as
      // sound. The clip test below takes the raw sample, because the limits apply to the value as
      // delivered.
      const float delta = x - dc_;
      dc_ += delta * dcCoefficient;
      energy += static_cast<double>(delta) * delta;
      peak = std::max(peak, std::fabs(delta));
      ClippingSample(s + i, x);
    }
    const std::int64_t e = s + AudioCheckEngine::kSubBlockFrames;
    const float subPeak = peak / 32768.0f;
    // 2^-39 is 2^-30 for the square of 32768 times 2^-9 for the mean of 512 samples; 2^-42 below
    // does the same for 4096. Both factors must change with the block sizes.
    const float subRms = static_cast<float>(std::sqrt(energy * 0x1p-39));
    if (states_[kCheckClipping].active) UpdateClipValue();
    if (enable & (1u << kCheckLowVolume)) LowVolume(s, e, subRms);
    if (enable & (1u << kCheckLoudNoise)) LoudNoise(s, e, subPeak);
    blockPeak_ = std::max(blockPeak_, subPeak);
    blockEnergy += energy;
  }

  blockRms_ = static_cast<float>(std::sqrt(blockEnergy * 0x1p-42));
  averageLevel_ += (blockRms_ - averageLevel_) * d.averageLevelCoefficient;
  if (enable & (1u << kCheckNoSignal)) NoSignal(engine_->Position());
}

void AudioCheckChannel::AddLowVolumeLevel(float level) {
  const auto& d = engine_->derived_;
  const float y = std::max(level, kFloorLevel);
  // Places the level logarithmically in the band: 0 at the upper edge, 1 at presentLevel. The two
  // edges must differ, or this divides by zero.
  const float r = static_cast<float>(BitLog(d.lowEdge) - BitLog(y)) /
                  static_cast<float>(BitLog(d.lowEdge) - BitLog(d.presentLevel));
  lowSum_ += std::clamp(r, 0.0f, 1.0f);
  ++lowCount_;
  // The value is highest when the mean lies mid-band and falls to 0 at either edge: a mean of 0.5
  // gives 1, a mean of 0.25 gives 0.5.
  states_[kCheckLowVolume].value = static_cast<float>(1.0 - 2.0 * std::fabs(lowSum_ / lowCount_ - 0.5));
}

// One in-band sub-block while the episode has not yet become an alert.
void AudioCheckChannel::LowVolumeInBand(std::int64_t e, float lv) {
  AddLowVolumeLevel(lv);
  if (e >= lowDeadline_) {
    states_[kCheckLowVolume].end = e;
    SetCheckActive(kCheckLowVolume, true);
    lowState_ = kLowAlert;
  }
}

// The end time stays at the last in-band sub-block, so a dip that ran out is not counted as part
// of the alert.
void AudioCheckChannel::EndLowVolume() {
  SetCheckActive(kCheckLowVolume, false);
  lowState_ = kLowIdle;
}

// Follows the filtered level through the band from presentLevel up to, but not including, lowEdge.
// An episode becomes an alert after lvLowTime. A level above the band ends it at once, while one
// below the band ends it only after lvDroopTime, so short pauses do not split it.
void AudioCheckChannel::LowVolume(std::int64_t s, std::int64_t e, float rms) {
  const auto& d = engine_->derived_;
  filteredLevel_ += (rms - filteredLevel_) * d.levelFilterCoefficient;
  const float lv = filteredLevel_;
  const float high = d.lowEdge, low = d.presentLevel;
  AudioCheckState& state = states_[kCheckLowVolume];
  switch (lowState_) {
    case kLowIdle:
      if (lv >= low && lv < high) {
        state.start = s;
        lowDeadline_ = s + engine_->Frames(engine_->params_.lvLowTime);
        lowSum_ = 0;
        lowCount_ = 0;
        AddLowVolumeLevel(lv);
        lowState_ = kLowInBand;
      }
      break;
    case kLowInBand:
      if (lv >= high) {
        lowState_ = kLowIdle;
      } else if (lv >= low) {
        LowVolumeInBand(e, lv);
      } else {
        dipDeadline_ = s + engine_->Frames(engine_->params_.lvDroopTime);
        lowState_ = kLowDip;
      }
      break;
    case kLowDip:
      if (lv >= high) {
        lowState_ = kLowIdle;
      } else if (lv >= low) {
        // The start, the sums and lowDeadline_ survive the dip, so its time counts towards
        // lvLowTime and the alert may be raised in this very sub-block.
        lowState_ = kLowInBand;
        LowVolumeInBand(e, lv);
      } else if (e >= dipDeadline_) {
        lowState_ = kLowIdle;
      }
      break;
    case kLowAlert:
      if (lv >= high) {
        EndLowVolume();
      } else if (lv >= low) {
        AddLowVolumeLevel(lv);
        state.end = e;
      } else {
        dipDeadline_ = s + engine_->Frames(engine_->params_.lvDroopTime);
        lowState_ = kLowAlertDip;
      }
      break;
    case kLowAlertDip:
      if (lv < high && lv >= low) {
        lowState_ = kLowAlert;
        AddLowVolumeLevel(lv);
        state.end = e;
      } else if (!(lv < low && e < dipDeadline_)) {
        EndLowVolume();
      }
      break;
  }
}

void AudioCheckChannel::LoudNoise(std::int64_t s, std::int64_t e, float peak) {
  const auto& d = engine_->derived_;
  const float lq = static_cast<float>(BitLog(std::max(peak, kFloorLevel)));
  // Without a level heard before, a rise says nothing: a loud sound
  // already running when the checks (re)start is no sudden noise when it
  // stops. The first sub-block sets the level.
  if (!peakSeen_) {
    peakSeen_ = true;
    smoothedLogPeak_ = lq;
    return;
  }
  smoothedLogPeak_ += (lq - smoothedLogPeak_) * d.peakSmoothingCoefficient;
  // The smoothed level has already moved towards the new one, so only part of a jump counts: with
  // a coefficient of 0.25, a jump of 8 gives a rise of 6.
  const float rise = lq - smoothedLogPeak_;
  AudioCheckState& state = states_[kCheckLoudNoise];
  if (noiseState_ == 0) {
    if (rise >= d.attackStep) {
      burstPeak_ = lq;
      burstBaseline_ = smoothedLogPeak_;
      state.start = s;
      state.end = e;
      noiseDeadline_ = e + engine_->Frames(engine_->params_.lnDuration);
      noiseState_ = 1;
    }
    return;
  }
  if (lq > burstPeak_) {
    burstPeak_ = lq;
  } else if (burstPeak_ - lq >= d.decayStep && static_cast<float>(BitLog(d.presentLevel)) <= burstPeak_) {
    state.end = e;
    // A doubling of level adds 2^23 on the bit-pattern logarithm, so a burst four doublings above
    // its baseline reaches the full value of 1.
    state.value = std::min(1.0f, (burstPeak_ - burstBaseline_) * 0x1p-25f);
    SetCheckActive(kCheckLoudNoise, true);
    noiseState_ = 0;
    return;
  }
  if (e >= noiseDeadline_) noiseState_ = 0;
}

void AudioCheckChannel::NoSignal(std::int64_t position) {
  const auto& d = engine_->derived_;
  AudioCheckState& state = states_[kCheckNoSignal];
  if (state.active) {
    // The factor is applied in opposite directions for start and end. With a factor of 2 and a
    // level of 0.01, the alert starts below 0.005 and ends at 0.02, so a level hovering near the
    // limit does not toggle it.
    if (averageLevel_ >= d.noSignalLevel * d.noSignalHysteresis)
      SetCheckActive(kCheckNoSignal, false);
    else
      state.end = position;
  } else if (averageLevel_ * d.noSignalHysteresis < d.noSignalLevel) {
    state.start = position - AudioCheckEngine::kBlockFrames;
    state.end = position;
    state.value = 1.0f;
    SetCheckActive(kCheckNoSignal, true);
  }
}

// The summed energy of the spectral lines of the averaged spectrum, placed on
// the bit-pattern logarithm between hummingLowDB (0) and signalPresentDB (1).
float AudioCheckChannel::HumRatio() const {
  const auto& d = engine_->derived_;
  const std::int32_t step = d.humStep;
  const auto& a = averaged_;
  float total = 0;
  int top = kSpectrumBins;
  // Walks from the highest bin down in windows of at most five bins. With top at 20, the valley is
  // bin 19 and bins 18 to 16 are searched for a rise. `next` never exceeds the valley, so top
  // shrinks on each pass and the loop ends.
  while (top >= 4) {
    const int valley = top - 1;
    const int lo = std::max(1, top - 5);
    const std::int32_t valleyLog = BitLog(a[valley]);
    std::int32_t threshold = valleyLog + step;
    float energy = 0;
    int next = valley;
    for (int i = valley - 1; i > lo; --i) {
      energy += a[i] * a[i];
      const std::int32_t level = BitLog(a[i]);
      if (level >= threshold) {
        // The line rises; follow it down until it falls by the step below its
        // maximum, or give up when it reaches the end of the window.
        threshold = level;
        --i;
        while (BitLog(a[i]) >= threshold - step) {
          if (i <= lo) break;
          threshold = std::max(threshold, BitLog(a[i]));
          energy += a[i] * a[i];
          --i;
        }
        // The loop above also stops at the window's edge, so the fall is tested again; without it
        // the energy is dropped. The bin that ended a line becomes the next valley.
        if (BitLog(a[i]) < threshold - step) {
          total += energy;
          next = i + 1;
        }
        break;
      }
      // A bin no higher than the valley becomes the new valley, so a later rise is measured from
      // the lowest point.
      if (level <= valleyLog) {
        next = i + 1;
        break;
      }
    }
    top = next;
  }
  if (total == 0) return 0.0f;
  const std::int64_t lowLog = BitLog(d.humLowLevel);
  // Halving the distance to the pattern of 1.0 takes the square root, turning energy into a level:
  // a total of 0.25 becomes 0.5. The result is negative when that level lies below humLowLevel.
  const std::int64_t root =
      ((static_cast<std::int64_t>(BitLog(total)) - 0x3F800001) >> 1) - lowLog + 0x3F800001;
  return static_cast<float>(root) / static_cast<float>(BitLog(d.presentLevel) - lowLog);
}

void AudioCheckChannel::CheckHum() {
  const auto& d = engine_->derived_;
  AudioCheckState& state = states_[kCheckHumming];
  // A block this loud ends the episode and leaves the averaged spectrum untouched, so loud
  // programme sound does not leak into the hum estimate.
  if (blockPeak_ >= d.lowEdge) {
    if (state.active) SetCheckActive(kCheckHumming, false);
    humState_ = 0;
    return;
  }
  for (int k = 0; k < kSpectrumBins; ++k) {
    averaged_[k] += (spectrum_[k] - averaged_[k]) * d.spectrumAveragingCoefficient;
    // The floor keeps every bin above zero for the logarithms in HumRatio.
    averaged_[k] = std::max(averaged_[k], kFloorLevel);
  }
  const float ratio = HumRatio();
  const std::int64_t position = engine_->Position();
  if (humState_ == 0) {
    // Starting takes a ratio above 0.1, but continuing only one above 0, so a hum that weakens a
    // little is not cut up.
    if (ratio > 0.1f) {
      humSum_ = ratio;
      humCount_ = 1;
      state.value = std::min(ratio, 1.0f);
      state.start = position - AudioCheckEngine::kBlockFrames;
      state.end = position;
      humMinDeadline_ = state.start + engine_->Frames(engine_->params_.hummingMinTime);
      humMaxDeadline_ = state.start + engine_->Frames(engine_->params_.hummingMaxTime);
      humState_ = 1;
    }
    return;
  }
  if (ratio > 0) {
    humSum_ += std::min(ratio, 1.0f);
    ++humCount_;
    state.value = static_cast<float>(humSum_ / humCount_);
    state.end = position;
    // The alert is held back until the hum has lasted hummingMinTime, yet its start is still the
    // first block of the episode.
    if (!state.active && position >= humMinDeadline_) SetCheckActive(kCheckHumming, true);
    // After hummingMaxTime the episode closes, and a hum that goes on starts a new one with its
    // own minimum time.
    if (position >= humMaxDeadline_) {
      if (state.active) SetCheckActive(kCheckHumming, false);
      humState_ = 0;
    }
  } else {
    if (state.active) SetCheckActive(kCheckHumming, false);
    humState_ = 0;
  }
}

}  // namespace qd::ctrl
