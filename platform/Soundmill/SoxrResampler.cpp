#include "Soundmill/SoxrResampler.h"

#include <soxr.h>

#include <algorithm>
#include <numeric>

namespace KZ {

namespace {

// Frames per call while the delay is measured, and how many output frames
// the measurement covers: several of soxr's blocks at every quality.
constexpr std::int64_t kProbeStep = 8;
constexpr std::int64_t kProbeFrames = 65536;
// Input frames of history the specialised form's priming aims for at least.
constexpr std::int64_t kPrimeInput = 1024;

}  // namespace

SoxrResampler::SoxrResampler(yulmediatypes::RenderQuality quality) : quality_(quality) {}

SoxrResampler::~SoxrResampler() {
  if (soxr_) soxr_delete(soxr_);
}

std::int32_t SoxrResampler::Release() {
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

soxr* SoxrResampler::Create() const {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
  const unsigned long recipe = quality_ >= yulmediatypes::kRenderQuality_Full   ? SOXR_VHQ
                               : quality_ >= yulmediatypes::kRenderQuality_High ? SOXR_HQ
                                                                                : SOXR_LQ;
  const soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
  const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t s = soxr_create(inputRate_, outputRate_, channels_, &error, &io, &q, &rt);
  if (error) {
    if (s) soxr_delete(s);
    return nullptr;
  }
  return s;
}

std::int32_t SoxrResampler::InitializeResampler(const yulmediatypes::FrameRate& inputRate,
                                                const yulmediatypes::FrameRate& outputRate,
                                                std::uint32_t channels, std::uint32_t flags) {
  if (soxr_) soxr_delete(soxr_);
  soxr_ = nullptr;
  channels_ = 0;
  const std::int64_t inTicks = inputRate.GetTicksPerFrame(), outTicks = outputRate.GetTicksPerFrame();
  if (inTicks <= 0 || outTicks <= 0 || channels == 0 || flags != 0) return -1;
  const std::int64_t g = std::gcd(inTicks, outTicks);
  // Input frames per output frame = input rate / output rate.
  inputPer_ = outTicks / g;
  outputPer_ = inTicks / g;
  inputRate_ = inputRate.GetFramesPerSecond();
  outputRate_ = outputRate.GetFramesPerSecond();
  channels_ = channels;
  soxr_ = Create();
  if (!soxr_) {
    channels_ = 0;
    return -1;
  }
  queue_.assign(channels_, {});
  head_ = tail_ = 0;
  inPointers_.resize(channels_);
  outPointers_.resize(channels_);
  delay_ = MeasureDelay();
  // Priming in whole cycles of the rate ratio keeps the dropped output a
  // whole number of frames.
  primeInput_ = primeOutput_ = 0;
  if (inputPer_ <= kProbeFrames) {
    const std::int64_t cycles = (kPrimeInput + inputPer_ - 1) / inputPer_;
    primeInput_ = static_cast<std::uint32_t>(cycles * inputPer_);
    primeOutput_ = static_cast<std::uint32_t>(cycles * outputPer_);
  }
  Restart();
  return 0;
}

std::int64_t SoxrResampler::InputFor(std::int64_t produced) const {
  const __int128 n = static_cast<__int128>(produced) * inputPer_;
  return static_cast<std::int64_t>((n + outputPer_ - 1) / outputPer_);
}

bool SoxrResampler::Feed(const float* const* channels, std::size_t frames) {
  if (silence_.size() < frames && !channels) silence_.assign(frames, 0.0f);
  std::size_t done = 0;
  while (done < frames) {
    // Room for what this input gives at the ratio and for what soxr held.
    const std::size_t room =
        static_cast<std::size_t>((static_cast<double>(frames - done) * outputRate_ / inputRate_) + 4096);
    Reserve(room);
    for (std::uint32_t c = 0; c < channels_; ++c) {
      outPointers_[c] = queue_[c].data() + tail_;
      inPointers_[c] = (channels ? channels[c] : silence_.data()) + done;
    }
    std::size_t used = 0, made = 0;
    const soxr_error_t error =
        soxr_process(soxr_, inPointers_.data(), frames - done, &used, outPointers_.data(), room, &made);
    tail_ += made;
    if (error || (used == 0 && made == 0)) return false;
    done += used;
  }
  return true;
}

void SoxrResampler::Reserve(std::size_t frames) {
  // What was handed out goes first once it outweighs what is left; the
  // storage only grows, so steady running allocates nothing.
  if (head_ > 0 && head_ * 2 >= tail_) {
    for (auto& q : queue_)
      std::copy(q.begin() + static_cast<std::ptrdiff_t>(head_),
                q.begin() + static_cast<std::ptrdiff_t>(tail_), q.begin());
    tail_ -= head_;
    head_ = 0;
  }
  if (queue_[0].size() < tail_ + frames)
    for (auto& q : queue_) q.resize(tail_ + frames);
}

std::uint32_t SoxrResampler::MeasureDelay() {
  // Feed silence in step with the output as callers will, and note how far
  // soxr's output falls behind what was asked for. Between two probes the
  // shortfall grows by at most the step.
  std::int64_t worst = 0, fed = 0, asked = 0, made = 0;
  while (asked < kProbeFrames) {
    asked += kProbeStep;
    const std::int64_t need = InputFor(asked);
    if (!Feed(nullptr, static_cast<std::size_t>(need - fed))) break;
    fed = need;
    made += static_cast<std::int64_t>(tail_);
    tail_ = 0;
    worst = std::max(worst, asked - made);
  }
  return static_cast<std::uint32_t>(worst + kProbeStep);
}

void SoxrResampler::Restart() {
  soxr_clear(soxr_);
  Reserve(delay_);
  head_ = 0;
  tail_ = delay_;
  for (auto& q : queue_) std::fill(q.begin(), q.begin() + delay_, 0.0f);
  produced_ = consumed_ = 0;
}

void SoxrResampler::SetPosition(std::int64_t) {
  if (soxr_) Restart();
}

std::uint32_t SoxrResampler::GetInputFramesNeeded(std::uint32_t outputFrames) {
  if (!soxr_) return 0;
  return static_cast<std::uint32_t>(
      std::max<std::int64_t>(0, InputFor(produced_ + outputFrames) - consumed_));
}

std::int32_t SoxrResampler::Resample(const AudioBufferBase& input, AudioBufferBase& output,
                                     std::uint32_t inputFrames, std::uint32_t outputFrames) {
  if (!soxr_ || input.GetNumChannels() < channels_ || output.GetNumChannels() < channels_ ||
      input.GetNumFrames() < inputFrames || output.GetNumFrames() < outputFrames)
    return -1;
  if (inputFrames > 0 && !Feed(input.GetChannels(), inputFrames)) return -1;
  consumed_ += inputFrames;
  const std::size_t ready = tail_ - head_;
  const std::size_t take = std::min<std::size_t>(ready, outputFrames);
  for (std::uint32_t c = 0; c < channels_; ++c) {
    float* out = output.GetChannel(c);
    std::copy_n(queue_[c].data() + head_, take, out);
    // Only a caller that gives less input than asked for runs the queue dry.
    std::fill(out + take, out + outputFrames, 0.0f);
  }
  head_ += take;
  produced_ += outputFrames;
  return 0;
}

}  // namespace KZ
