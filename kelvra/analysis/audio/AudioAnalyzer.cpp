#include "analysis/audio/AudioAnalyzer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <numbers>

#include "analysis/audio/BitLog.h"

namespace qd::ctrl {

namespace {

constexpr int kLnAttackDB = 12;
constexpr int kLnDecayDB = 13;
constexpr int kClipThresholdParameter = 1;
constexpr int kClippingThreshold = 21;
constexpr int kClippingDuration = 22;
static_assert(kAudioAnalyzerDefaults[kLnAttackDB].name == "lnAttackDB");
static_assert(kAudioAnalyzerDefaults[kLnDecayDB].name == "lnDecayDB");
static_assert(kAudioAnalyzerDefaults[kClipThresholdParameter].name == "clipThreshold");
static_assert(kAudioAnalyzerDefaults[kClippingThreshold].name == "clippingThreshold");
static_assert(kAudioAnalyzerDefaults[kClippingDuration].name == "clippingDuration");

constexpr std::uint32_t kAnyCheckOutput =
    AudioAnalyzer::AnalyzeAudioCheckValues | AudioAnalyzer::AnalyzeAudioAlerts;

// Symmetric 2048-point Hamming window with the factor 2^-16 folded in,
// shared by every analyzer.
const std::array<float, AudioAnalyzer::kSpectrumFrame>& SpectrumWindow() {
  static const auto window = [] {
    std::array<float, AudioAnalyzer::kSpectrumFrame> w{};
    for (int i = 0; i < AudioAnalyzer::kSpectrumFrame; ++i)
      w[i] = static_cast<float>((0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * i / 2047.0)) / 65536.0);
    return w;
  }();
  return window;
}

// round(x * 127) to nearest, ties to even, held in a signed byte.
std::int8_t ScaledByte(float x) {
  const float v = std::nearbyint(x * 127.0f);
  return static_cast<std::int8_t>(std::clamp(v, -128.0f, 127.0f));
}

std::uint32_t PackPeaks(float maxLeft, float minLeft, float maxRight, float minRight) {
  auto byte = [](float x) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(ScaledByte(x))); };
  return byte(maxLeft) | byte(minLeft) << 8 | byte(maxRight) << 16 | byte(minRight) << 24;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int ParameterIndex(std::string_view name) {
  for (std::size_t i = 0; i < kAudioAnalyzerDefaults.size(); ++i)
    if (SameName(kAudioAnalyzerDefaults[i].name, name)) return static_cast<int>(i);
  return -1;
}

// Left and right of one frame; a mono buffer shows on both sides, further
// channels are not read.
inline float Left(const AudioSampleView& b, std::uint32_t frame) { return b.samples[frame * b.channels]; }
inline float Right(const AudioSampleView& b, std::uint32_t frame) {
  return b.samples[frame * b.channels + (b.channels >= 2 ? 1 : 0)];
}

}  // namespace

AudioAnalyzer::AudioAnalyzer() : engine_(std::make_unique<AudioCheckEngine>()), fft_(kSpectrumFrame) {
  engine_->SetNotify(this);
  engine_->Init(static_cast<float>(sampleRate_.load()));
  for (std::size_t i = 0; i < parameters_.size(); ++i) parameters_[i] = kAudioAnalyzerDefaults[i].value;
  for (std::size_t i = 0; i < defects_.size(); ++i) {
    defects_[i].type = static_cast<std::uint32_t>(AlertAudioClippingLeft + i);
    defects_[i].text[0] = 0;
  }
  Reset();
}

AudioAnalyzer::~AudioAnalyzer() = default;

void AudioAnalyzer::AddAnalysisRequest(std::uint32_t mask) {
  for (int bit = 0; bit < 32; ++bit)
    if (mask & (1u << bit)) requests_[bit].fetch_add(1, std::memory_order_relaxed);
}

void AudioAnalyzer::RemoveAnalysisRequest(std::uint32_t mask) {
  for (int bit = 0; bit < 32; ++bit)
    if (mask & (1u << bit)) requests_[bit].fetch_sub(1, std::memory_order_relaxed);
}

std::uint32_t AudioAnalyzer::RequestedMask() const {
  std::uint32_t mask = 0;
  for (int bit = 0; bit < 32; ++bit)
    if (requests_[bit].load(std::memory_order_relaxed) > 0) mask |= 1u << bit;
  return mask;
}

bool AudioAnalyzer::IsRequested(std::uint32_t bits) const { return (RequestedMask() & bits) != 0; }

std::uint32_t AudioAnalyzer::SampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }

std::int64_t AudioAnalyzer::Ticks(std::int64_t position) const {
  // Exact integer arithmetic: positions of long recordings times the tick
  // rate overflow 64 bits.
  const __int128 ticks = static_cast<__int128>(position) * AnalyzerDefect::kTicksPerSecond / SampleRate();
  return static_cast<std::int64_t>(ticks);
}

void AudioAnalyzer::CheckChanged(int check, int channel, const AudioCheckState& state) {
  if (!IsRequested(AnalyzeAudioAlerts)) return;
  AnalyzerDefect& r = defects_[2 * check + channel];
  r.sourceTag = DefectTag();
  if (state.active) {
    r.intensity = state.value;
    r.start = Ticks(state.start);
    r.end = -1;
    OnDefectBegin(r);
  } else {
    r.end = std::max(Ticks(state.end), r.start + 1);
    if (restarting_) ++closedByRestart_;
    OnDefectEnd(r);
  }
}

void AudioAnalyzer::RestartChecks(std::uint32_t sampleRate, std::int64_t baseTime) {
  // Alerts open now belong to the time line that ends here: close them with
  // their end report rather than leave them open for ever.
  const std::int64_t endedAt = Ticks(engine_->Position());
  // Where the restart lies is what the sound's own time stamps say: the
  // stream may hand its buffers on late, or drop some, when the machine is
  // busy, so the count of samples analysed says when, not where.
  const std::int64_t stamp = StampOfPosition();
  const std::int64_t restartAt = stamp == kNoStamp ? kNoStamp : stamp - baseTime;
  const std::int64_t fedStamp = StampOfFed();
  const std::int64_t resumeAt = fedStamp == kNoStamp ? kNoStamp : fedStamp - baseTime;
  restarting_ = true;
  closedByRestart_ = 0;
  engine_->EndActiveChecks();
  restarting_ = false;
  sampleRate_.store(sampleRate, std::memory_order_relaxed);
  const AudioCheckParams params = engine_->GetParams();
  engine_->Reset();
  engine_->Init(static_cast<float>(sampleRate));
  engine_->SetParams(params);
  // The samples fed but not yet checked are dropped with the engine's state.
  stampCount_ = 0;
  fed_ = 0;
  OnChecksRestarted(endedAt, closedByRestart_, restartAt, resumeAt);
}

std::int64_t AudioAnalyzer::StampOfPosition() const {
  const std::int64_t position = engine_->Position();
  for (std::size_t i = stampCount_; i-- > 0;) {
    const Stamp& s = stamps_[i % stamps_.size()];
    if (i + stamps_.size() < stampCount_) break;
    if (s.fedBefore <= position) return s.time + Ticks(position - s.fedBefore);
  }
  return kNoStamp;
}

std::int64_t AudioAnalyzer::StampOfFed() const {
  if (stampCount_ == 0) return kNoStamp;
  const Stamp& s = stamps_[(stampCount_ - 1) % stamps_.size()];
  return s.time + Ticks(fed_ - s.fedBefore);
}

void AudioAnalyzer::ResetChecks(std::int64_t baseTime) {
  std::lock_guard work(workLock_);
  RestartChecks(SampleRate(), baseTime);
  std::lock_guard history(historyLock_);
  baseTime_ = baseTime;
}

void AudioAnalyzer::Reset() {
  std::lock_guard work(workLock_);
  waveform_.fill(0);
  waveformIndex_ = 0;
  spectrumFill_ = 0;
  for (int c = 0; c < 2; ++c) peak_[c] = clipRate_[c] = 0, clipRun_[c] = 0;
  {
    std::lock_guard history(historyLock_);
    times_.fill(0);
    peaks_.fill(0);
    baseTime_ = 0;
  }
  RestartChecks(SampleRate(), 0);
}

std::int64_t AudioAnalyzer::GetLatestPeakTime() const {
  std::lock_guard history(historyLock_);
  return times_.back() - baseTime_;
}

std::uint32_t AudioAnalyzer::FindPeakEntry(std::int64_t time) const {
  std::lock_guard history(historyLock_);
  const std::int64_t key = time + baseTime_;
  for (std::size_t i = times_.size(); i-- > 0;)
    if (times_[i] <= key) return peaks_[i];
  return peaks_[0];
}

bool AudioAnalyzer::SetParameter(std::string_view name, double value) {
  const int index = ParameterIndex(name);
  if (index < 0) return false;
  std::lock_guard work(workLock_);
  if (index == kClipThresholdParameter) value = static_cast<std::int32_t>(value);
  if (index == kClippingDuration) value = static_cast<std::uint32_t>(std::max(0.0, value));
  parameters_[index] = value;
  if (index == kLnAttackDB || index == kLnDecayDB) {
    AudioCheckParams params = engine_->GetParams();
    params.lnAttackDB = static_cast<float>(parameters_[kLnAttackDB]);
    params.lnDecayDB = static_cast<float>(parameters_[kLnDecayDB]);
    engine_->SetParams(params);
  }
  return true;
}

std::optional<double> AudioAnalyzer::GetParameter(std::string_view name) const {
  const int index = ParameterIndex(name);
  if (index < 0) return std::nullopt;
  std::lock_guard work(workLock_);
  return parameters_[index];
}

AudioAnalysisPtr AudioAnalyzer::AnalyzeBuffer(const AudioSampleView& buffer) {
  auto analysis = AudioAnalysisPtr::Adopt(new AudioAnalysis());
  // A buffer without channels has no samples to read.
  const std::uint32_t frames = (buffer.channels == 0 || buffer.samples == nullptr) ? 0 : buffer.frames;

  std::lock_guard work(workLock_);
  // Requests changed meanwhile take effect with the next buffer.
  const std::uint32_t requested = RequestedMask();
  auto wanted = [requested](std::uint32_t bits) { return (requested & bits) != 0; };
  if (wanted(kAnyCheckOutput)) {
    // A rate of 0 says nothing about the signal: keep timing at the last rate.
    if (buffer.sampleRate != 0 && buffer.sampleRate != SampleRate()) {
      std::int64_t base = 0;
      {
        std::lock_guard history(historyLock_);
        base = baseTime_;
      }
      RestartChecks(buffer.sampleRate, base);
    }
    stamps_[stampCount_++ % stamps_.size()] = {fed_, buffer.time};
    fed_ += frames;
    FeedChecks(buffer, frames);
    for (int check = 0; check < kAudioCheckCount; ++check)
      for (int channel = 0; channel < 2; ++channel) {
        const AudioCheckState& state = engine_->Channel(channel).State(check);
        analysis->checkValues[2 * check + channel] = state.active ? state.value : 0.0f;
      }
  }
  if (wanted(AnalyzeAudioSpectrum)) AddToSpectrum(buffer, frames, *analysis);
  if (wanted(AnalyzeAudioClipping)) CountClips(buffer, frames);
  if (wanted(AnalyzeAudioPeaks | AnalyzeAudioPeakHistory)) TrackPeaks(buffer, frames);
  if (wanted(AnalyzeAudioWaveform)) AddToWaveform(buffer, frames);

  if (wanted(AnalyzeAudioPeakHistory)) analysis->peakHistory = peaks_;
  if (wanted(AnalyzeAudioPeaks)) std::copy(peak_, peak_ + 2, analysis->peak);
  if (wanted(AnalyzeAudioClipping)) {
    std::copy(clipRun_, clipRun_ + 2, analysis->clipRun);
    std::copy(clipRate_, clipRate_ + 2, analysis->clipRate);
  }
  if (wanted(AnalyzeAudioWaveform)) analysis->waveform = waveform_;
  return analysis;
}

void AudioAnalyzer::FeedChecks(const AudioSampleView& buffer, std::uint32_t frames) {
  if (buffer.channels == 2) {
    engine_->Feed(buffer.samples, frames);
    return;
  }
  // Other layouts go through a small stereo buffer on the stack.
  float stereo[2 * 512];
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t n = std::min<std::uint32_t>(512, frames - done);
    for (std::uint32_t i = 0; i < n; ++i) {
      stereo[2 * i] = Left(buffer, done + i);
      stereo[2 * i + 1] = Right(buffer, done + i);
    }
    engine_->Feed(stereo, n);
    done += n;
  }
}

void AudioAnalyzer::AddToSpectrum(const AudioSampleView& buffer, std::uint32_t frames,
                                  AudioAnalysis& analysis) {
  for (std::uint32_t f = 0; f < frames; ++f) {
    spectrumLeft_[spectrumFill_] = Left(buffer, f);
    spectrumRight_[spectrumFill_] = Right(buffer, f);
    if (++spectrumFill_ == kSpectrumFrame) {
      ComputeSpectrum(analysis);
      // Consecutive frames overlap by a quarter: the newest 512 samples begin
      // the next frame, so 1536 further frames complete it.
      std::memmove(spectrumLeft_.data(), spectrumLeft_.data() + 1536, 512 * sizeof(float));
      std::memmove(spectrumRight_.data(), spectrumRight_.data() + 1536, 512 * sizeof(float));
      spectrumFill_ = 512;
    }
  }
}

// Power per bin in decibels: 10 log10((re^2 + im^2) / 256), the logarithm
// read from the bit pattern of the root (error under 0.3 dB); -100 for no
// power at all. The bit pattern gives the base-2 logarithm, so an octave of
// amplitude is 20 log10(2) = 6.02 dB; the factor 20 / ln(10) = 8.69 belongs to
// the natural logarithm and would overstate every level by half as much
// again. The values are shown, never stored, so true decibels cost no file.
void AudioAnalyzer::ComputeSpectrum(AudioAnalysis& analysis) {
  const auto& window = SpectrumWindow();
  constexpr float kDecibelsPerOctave = 6.0205999f;  // 20 log10(2)
  const std::array<float, kSpectrumFrame>* inputs[2] = {&spectrumLeft_, &spectrumRight_};
  for (int channel = 0; channel < 2; ++channel) {
    for (int i = 0; i < kSpectrumFrame; ++i) {
      fftWork_[2 * i] = (*inputs[channel])[i] * window[i];
      fftWork_[2 * i + 1] = 0.0f;
    }
    fft_.Forward(fftWork_.data());
    fftWork_[0] = fftWork_[1] = 0.0f;
    float* out = analysis.spectrum.data() + channel * AudioAnalysis::kSpectrumBins;
    for (int k = 0; k < AudioAnalysis::kSpectrumBins; ++k) {
      const float re = fftWork_[2 * k], im = fftWork_[2 * k + 1];
      const float p = (re * re + im * im) * 0.00390625f;
      if (p == 0.0f) {
        out[k] = -100.0f;
        continue;
      }
      const float a = BitSqrt(p, kBitLogOne);
      out[k] = static_cast<float>(BitLog(a) - kBitLogOne) * 0x1p-23f * kDecibelsPerOctave;
    }
  }
}

void AudioAnalyzer::CountClips(const AudioSampleView& buffer, std::uint32_t frames) {
  const float threshold = static_cast<float>(parameters_[kClippingThreshold]);
  // A run counts once per `duration` samples; a duration of 0 counts like 1.
  const auto duration =
      std::max<std::uint32_t>(1, static_cast<std::uint32_t>(parameters_[kClippingDuration]));
  std::uint32_t count[2] = {0, 0};
  for (std::uint32_t f = 0; f < frames; ++f) {
    const float x[2] = {Left(buffer, f), Right(buffer, f)};
    for (int c = 0; c < 2; ++c) {
      if (x[c] < -threshold || x[c] > threshold) {
        ++clipRun_[c];
      } else {
        count[c] += clipRun_[c] / duration;
        clipRun_[c] = 0;
      }
    }
  }
  for (int c = 0; c < 2; ++c) clipRate_[c] = static_cast<float>(count[c]) + 0.5f * clipRate_[c];
}

void AudioAnalyzer::TrackPeaks(const AudioSampleView& buffer, std::uint32_t frames) {
  float maxL = 0, minL = 0, maxR = 0, minR = 0;
  for (std::uint32_t f = 0; f < frames; ++f) {
    const float l = Left(buffer, f), r = Right(buffer, f);
    maxL = std::max(maxL, l);
    minL = std::min(minL, l);
    maxR = std::max(maxR, r);
    minR = std::min(minR, r);
  }
  peak_[0] = maxL;
  peak_[1] = maxR;
  const std::uint32_t entry = PackPeaks(maxL, minL, maxR, minR);
  std::lock_guard history(historyLock_);
  std::memmove(peaks_.data(), peaks_.data() + 1, (peaks_.size() - 1) * sizeof(peaks_[0]));
  std::memmove(times_.data(), times_.data() + 1, (times_.size() - 1) * sizeof(times_[0]));
  peaks_.back() = entry;
  times_.back() = buffer.time;
}

void AudioAnalyzer::AddToWaveform(const AudioSampleView& buffer, std::uint32_t frames) {
  for (std::uint32_t f = 0; f + 4 <= frames; f += 4) {
    float l = 0, r = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
      l += Left(buffer, f + i);
      r += Right(buffer, f + i);
    }
    waveform_[2 * waveformIndex_] = ScaledByte(l / 4.0f);
    waveform_[2 * waveformIndex_ + 1] = ScaledByte(r / 4.0f);
    waveformIndex_ = (waveformIndex_ + 1) % AudioAnalysis::kWaveformEntries;
  }
}

}  // namespace qd::ctrl
