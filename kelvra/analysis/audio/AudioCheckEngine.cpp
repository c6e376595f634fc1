/*
 * Cuts interleaved stereo into blocks of 4096 frames, scaled so that 1.0 becomes 32768, and runs
 * both channels' checks on each full block. Feed collects the frames; ProcessBlock makes the level
 * passes first and then, if wanted, calls BlockSpectrum, which overwrites the block with its
 * transform. Thresholds and coefficients depend on both the parameters and the rate, so a change
 * of either has to go through UpdateDerived.
 */
#include "analysis/audio/AudioCheckEngine.h"

#include <cmath>
#include <numbers>

#include "analysis/audio/BitLog.h"

namespace qd::ctrl {

namespace {

// 1 - 0.5^(span / (seconds x rate)): the share of the way a level moves
// towards its target per step of `span` frames, halving the distance every
// `seconds`. A time or rate of 0 (or anything that is not a positive number
// of frames) leaves no time to smooth, so the level follows at once.
float DecayCoefficient(double span, double seconds, double rate) {
  const double frames = seconds * rate;
  // The negated test also catches NaN, which `frames <= 0` would let through to the division.
  if (!(frames > 0)) return 1.0f;
  return static_cast<float>(1.0 - std::pow(0.5, span / frames));
}

float FromDB(float db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// A gain as a distance on the BitLog scale: added to a level's BitLog, it multiplies the level by
// about that gain. 6 dB is a factor of 1.9953, so its step is about 0.9953 x 2^23.
std::int32_t GainStep(float db) { return BitLog(FromDB(db)) - kBitLogOne; }

}  // namespace

AudioCheckEngine::AudioCheckEngine() : fft_(kBlockFrames), channels_{{{this, 0}, {this, 1}}} {
  for (std::uint32_t i = 0; i < window_.size(); ++i)
    window_[i] = static_cast<float>(0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * i / kBlockFrames));
  SetDefaults();
}

// Puts the parameters back to their defaults, so SetParams has to come after Init. The rate is
// stored first because SetDefaults derives values from it.
void AudioCheckEngine::Init(float sampleRate) {
  sampleRate_ = sampleRate;
  fill_ = 0;
  position_ = 0;
  SetDefaults();
  for (auto& channel : channels_) channel.Clear();
}

void AudioCheckEngine::SetParams(const AudioCheckParams& params) {
  params_ = params;
  UpdateDerived();
}

void AudioCheckEngine::SetDefaults() {
  params_ = AudioCheckParams{};
  UpdateDerived();
}

void AudioCheckEngine::Reset() {
  position_ = 0;
  fill_ = 0;
}

// Fractions of a frame are cut off. NaN and negative times give 0, and the cap at 2^62 keeps the
// conversion to an integer defined.
std::int64_t AudioCheckEngine::Frames(float seconds) const {
  const float frames = seconds * sampleRate_;
  if (!(frames > 0)) return 0;
  if (frames >= 0x1p62f) return std::int64_t{1} << 62;
  return static_cast<std::int64_t>(frames);
}

void AudioCheckEngine::UpdateDerived() {
  for (int check = 0; check < kAudioCheckCount; ++check)
    if ((params_.enableBits & (1u << check)) == 0)
      for (auto& channel : channels_) channel.ResetCheck(check);

  const double rate = sampleRate_;
  // With the defaults at 48000 Hz, 0.01 s is 480 frames, so a step of 2048 frames gives 1 -
  // 0.5^(2048 / 480), about 0.948.
  derived_.averageLevelCoefficient = DecayCoefficient(2048, params_.avgSignalDecay, rate);
  derived_.lowEdge = FromDB(params_.signalLowDB);
  derived_.presentLevel = FromDB(params_.signalPresentDB);
  derived_.noSignalLevel = FromDB(params_.noAudioDB);
  derived_.noSignalHysteresis = FromDB(params_.noAudioHistDB * 0.5f);
  if (params_.enableBits & (1u << kCheckClipping)) {
    derived_.clipLow = static_cast<float>(-params_.clipThreshold);
    derived_.clipHigh = static_cast<float>(params_.clipThreshold - 1);
  } else {
    // With the check off the limits lie 2^32 out, 131072 times full scale.
    derived_.clipLow = -4294967296.0f;
    derived_.clipHigh = 4294967295.0f;
  }
  derived_.levelFilterCoefficient = DecayCoefficient(256, params_.lvFiltTime, rate);
  derived_.peakSmoothingCoefficient = DecayCoefficient(256, 0.02, rate);
  derived_.attackStep = static_cast<float>(GainStep(params_.lnAttackDB));
  derived_.decayStep = static_cast<float>(GainStep(params_.lnDecayDB));
  derived_.spectrumAveragingCoefficient = DecayCoefficient(2048, params_.avgFftDecay, rate);
  derived_.humStep = GainStep(params_.hummingDB);
  derived_.humLowLevel = FromDB(params_.hummingLowDB);
  // Without a rate there is no frequency scale: the DC tracker stands still.
  const double dc = rate > 0 ? 1.0 - std::exp(-2.0 * std::numbers::pi * params_.dcBiasFreq / rate) : 0.0;
  dcCoefficient_ = std::isfinite(dc) ? static_cast<float>(dc) : 0.0f;
}

// Blocks are processed inside this call, and a remainder waits for the next one: 10000 frames fed
// to an empty block make two blocks and leave 1808.
void AudioCheckEngine::Feed(const float* frames, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    block_[2 * fill_] = frames[2 * i] * 32768.0f;
    block_[2 * fill_ + 1] = frames[2 * i + 1] * 32768.0f;
    if (++fill_ == kBlockFrames) {
      ProcessBlock();
      fill_ = 0;
    }
  }
}

void AudioCheckEngine::ProcessBlock() {
  // Advanced before the passes, so during them Position() is the end of the block, one past its
  // last frame.
  position_ += kBlockFrames;
  if (notify_) notify_->BlockBegins();
  channels_[0].LevelPass(block_.data());
  channels_[1].LevelPass(block_.data());
  const bool humming = (params_.enableBits & (1u << kCheckHumming)) != 0;
  if (params_.spectrumSwitch != 0 || humming) {
    BlockSpectrum();
    if (humming) {
      channels_[0].CheckHum();
      channels_[1].CheckHum();
    }
  }
  if (notify_) notify_->BlockEnds();
}

void AudioCheckEngine::BlockSpectrum() {
  const std::uint32_t half = kBlockFrames / 2;
  for (std::uint32_t j = 0; j < kBlockFrames; ++j) {
    const float w = j < half ? window_[j] : window_[kBlockFrames - 1 - j];
    block_[2 * j] *= w;
    block_[2 * j + 1] *= w;
  }
  // Left as the real and right as the imaginary part: one transform gives
  // both spectra, separated by the symmetry of real signals.
  fft_.Forward(block_.data());
  // 1 / (32768 x 4096). The sums below hold twice each channel's bin, so a full-scale sine centred
  // on a bin comes out near 0.54, the window's mean.
  constexpr float kScale = 0x1p-27f;
  constexpr std::int32_t kCentre = 0x3F800001;
  const float* z = block_.data();
  auto& left = channels_[0].Spectrum();
  auto& right = channels_[1].Spectrum();
  // Bin 0 stands apart because its mirror index would be 4096, one past the last point.
  left[0] = std::fabs(z[0]) * kScale;
  right[0] = std::fabs(z[1]) * kScale;
  for (std::uint32_t k = 1; k <= half; ++k) {
    const std::uint32_t m = kBlockFrames - k;
    const float re = z[2 * k], im = z[2 * k + 1], reM = z[2 * m], imM = z[2 * m + 1];
    const float lr = re + reM, li = im - imM, rr = re - reM, ri = im + imM;
    // BitSqrt turns 0 into 2^-64, so a silent bin ends as a tiny positive number, not 0.
    left[k] = BitSqrt(lr * lr + li * li, kCentre) * kScale;
    right[k] = BitSqrt(rr * rr + ri * ri, kCentre) * kScale;
  }
}

void AudioCheckEngine::Report(int check, int channel, const AudioCheckState& state) {
  if (notify_) notify_->CheckChanged(check, channel, state);
}

void AudioCheckEngine::EndActiveChecks() {
  for (int check = 0; check < kAudioCheckCount; ++check)
    for (auto& channel : channels_) channel.ResetCheck(check);
}

}  // namespace qd::ctrl
