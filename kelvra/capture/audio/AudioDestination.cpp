#include "capture/audio/AudioDestination.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstring>

#include "capture/audio/PolyphaseFilter.h"

namespace qd::audio {

namespace {

// Hands out the frame slots of a locked ring region in order, first part then
// second; null once both are used up.
class RegionCursor {
 public:
  RegionCursor(const RingRegion& region, std::uint32_t channels) : region_(region), channels_(channels) {}

  float* Next() {
    if (used_ < region_.firstFrames) return region_.first + static_cast<std::size_t>(used_++) * channels_;
    const std::uint32_t second = used_ - region_.firstFrames;
    if (second < region_.secondFrames) {
      ++used_;
      return region_.second + static_cast<std::size_t>(second) * channels_;
    }
    return nullptr;
  }

 private:
  const RingRegion& region_;
  std::uint32_t channels_;
  std::uint32_t used_ = 0;
};

// Dot product of 32 history samples with one filter row.
inline float Dot32(const float* history, const float* row) {
  __m128 a = _mm_mul_ps(_mm_loadu_ps(history), _mm_loadu_ps(row));
  __m128 b = _mm_mul_ps(_mm_loadu_ps(history + 4), _mm_loadu_ps(row + 4));
  for (int k = 8; k < kFilterTaps; k += 8) {
    a = _mm_add_ps(a, _mm_mul_ps(_mm_loadu_ps(history + k), _mm_loadu_ps(row + k)));
    b = _mm_add_ps(b, _mm_mul_ps(_mm_loadu_ps(history + k + 4), _mm_loadu_ps(row + k + 4)));
  }
  a = _mm_add_ps(a, b);
  a = _mm_add_ps(a, _mm_movehl_ps(a, a));
  a = _mm_add_ss(a, _mm_shuffle_ps(a, a, 1));
  return _mm_cvtss_f32(a);
}

void Silence(const RingRegion& region, std::uint32_t channels) {
  if (region.first != nullptr)
    std::memset(region.first, 0, static_cast<std::size_t>(region.firstFrames) * channels * sizeof(float));
  if (region.second != nullptr)
    std::memset(region.second, 0, static_cast<std::size_t>(region.secondFrames) * channels * sizeof(float));
}

}  // namespace

AudioDestination::AudioDestination() : RefCounted(1) {}

AudioDestination::~AudioDestination() {
  if (device_ != nullptr) device_->Release();
}

void AudioDestination::ForgetFilter() {
  filter_.clear();
  filter_.shrink_to_fit();
  filterRate_ = 0;
  phases_ = 0;
  history_.clear();
  history_.shrink_to_fit();
  historyIndex_ = 0;
  phaseAccumulator_ = 0;
}

void AudioDestination::SetDevice(AudioBuffer* device) {
  qd::os::CriticalSectionLock hold(lock_);
  if (device != nullptr) device->AddRef();
  if (device_ != nullptr) device_->Release();
  device_ = device;
  deviceFormat_ = AudioFormat{};
  if (device_ != nullptr) device_->GetFormat(&deviceFormat_, nullptr);
  gain_ = 1.0f;
  mute_ = false;
  // A position in the old ring means nothing in the new one, and the filter
  // was built for the old device's rate.
  writePosition_ = -1;
  ForgetFilter();
  output_.assign(deviceFormat_.channels, 0.0f);
}

void AudioDestination::SetMute(bool on) {
  qd::os::CriticalSectionLock hold(lock_);
  if (on) ClearQueued();
  mute_ = on;
  writePosition_ = -1;
}

void AudioDestination::ClearQueued() {
  qd::os::CriticalSectionLock hold(lock_);
  if (device_ == nullptr || writePosition_ < 0) return;
  std::uint32_t capacityFrames = 0;
  device_->GetFormat(nullptr, &capacityFrames);
  RingRegion region;
  device_->LockRegion(writePosition_, capacityFrames / 2, &region);
  Silence(region, deviceFormat_.channels);
  device_->UnlockRegion();
}

std::int32_t AudioDestination::FormatChanged(std::uint32_t, const AudioFormat* format) {
  qd::os::CriticalSectionLock hold(lock_);
  sourceFormat_ = format != nullptr ? *format : AudioFormat{};
  ForgetFilter();
  return 0;
}

std::int32_t AudioDestination::Started(std::uint32_t) {
  qd::os::CriticalSectionLock hold(lock_);
  writePosition_ = -1;
  return 0;
}

std::int32_t AudioDestination::Stopped(std::uint32_t) {
  qd::os::CriticalSectionLock hold(lock_);
  ClearQueued();
  return 0;
}

std::uint32_t AudioDestination::PhaseCount() {
  qd::os::CriticalSectionLock hold(lock_);
  return phases_;
}

std::int64_t AudioDestination::WritePosition() {
  qd::os::CriticalSectionLock hold(lock_);
  return writePosition_;
}

void AudioDestination::PrepareFilter() {
  const std::uint32_t source = sourceFormat_.rate;
  if (!filter_.empty() || source == filterRate_) return;
  const std::uint32_t device = deviceFormat_.rate;
  const std::uint32_t larger = std::max(source, device);
  const std::uint32_t smaller = std::min(source, device);
  if (source == device) {
    phases_ = 0;
  } else if (larger % smaller == 0) {
    phases_ = 4;
  } else {
    phases_ = 256;
  }
  filter_ = BuildPolyphaseFilter(device, source, phases_);
  filterRate_ = source;
  phaseAccumulator_ = 0;
}

void AudioDestination::PrepareHistory() {
  if (!history_.empty()) return;
  history_.assign(static_cast<std::size_t>(2 * kFilterTaps) * sourceFormat_.channels, 0.0f);
  historyIndex_ = 0;
  phaseAccumulator_ = 0;
  output_.assign(deviceFormat_.channels, 0.0f);
}

// Device channels are fed channel by channel: a mono source feeds every device
// channel, a wider source its first channels; device channels the source does
// not have stay silent. Nothing is read past the source's own frame.
int AudioDestination::SourceChannelOf(std::uint32_t deviceChannel) const {
  if (sourceFormat_.channels == 1) return 0;
  return deviceChannel < sourceFormat_.channels ? static_cast<int>(deviceChannel) : -1;
}

std::int32_t AudioDestination::Samples(std::uint32_t, const float* samples, std::uint32_t frames,
                                       const position_t*, const position_t*, std::uint32_t) {
  qd::os::CriticalSectionLock hold(lock_);
  if (device_ == nullptr || mute_ || !sourceFormat_.IsComplete() || !deviceFormat_.IsComplete()) return 0;
  if (samples == nullptr || frames == 0) return 0;
  PrepareFilter();
  PrepareHistory();
  if (writePosition_ < 0) writePosition_ = device_->GetReadPosition() + kLeadFrames;

  // A block whose output would not fit the ring in one region is written in
  // pieces, so no region ever wraps onto itself.
  std::uint32_t capacityFrames = 0;
  device_->GetFormat(nullptr, &capacityFrames);
  const std::uint64_t room = capacityFrames > 32 ? capacityFrames - 32 : 1;
  const std::uint64_t maxPiece =
      std::max<std::uint64_t>(1, room * sourceFormat_.rate / std::max<std::uint32_t>(deviceFormat_.rate, 1));
  while (frames > 0) {
    const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, maxPiece));
    WritePiece(samples, piece);
    samples += static_cast<std::size_t>(piece) * sourceFormat_.channels;
    frames -= piece;
  }
  return 0;
}

void AudioDestination::WritePiece(const float* samples, std::uint32_t frames) {
  const std::uint32_t deviceRate = deviceFormat_.rate;
  const std::uint32_t sourceRate = sourceFormat_.rate;
  const std::uint32_t deviceChannels = deviceFormat_.channels;
  const std::uint32_t sourceChannels = sourceFormat_.channels;
  const auto outFrames =
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(deviceRate) * frames / sourceRate);

  RingRegion region;
  device_->LockRegion(writePosition_, outFrames + 10, &region);
  // Read under the ring's lock, which the output thread renders under, so
  // it stands still while this piece is written. Output for frames the
  // device has already played (the stream fell behind it) is not written:
  // in the ring it would sound a whole ring later. That late sound is lost;
  // the write position still counts it, so what follows plays where it
  // belongs, in step with the pictures.
  const std::int64_t played = device_->GetReadPosition();
  RegionCursor cursor(region, deviceChannels);

  if (phases_ == 0) {
    // The frames the device has already played are passed over first, so
    // the copy of the others tests nothing per frame.
    const std::int64_t late = std::max<std::int64_t>(0, played - writePosition_);
    std::uint32_t i = 0;
    for (; i < frames && i < late; ++i) {
      if (cursor.Next() == nullptr) {
        i = frames;  // the region is full: nothing more is written
        break;
      }
    }
    for (; i < frames; ++i) {
      float* slot = cursor.Next();
      if (slot == nullptr) break;
      const float* in = samples + static_cast<std::size_t>(i) * sourceChannels;
      for (std::uint32_t d = 0; d < deviceChannels; ++d) {
        const int s = SourceChannelOf(d);
        slot[d] = s < 0 ? 0.0f : in[s] * gain_;
      }
    }
    writePosition_ += frames;
  } else {
    std::uint32_t consumed = 0;
    for (;;) {
      bool exhausted = false;
      while (phaseAccumulator_ >= deviceRate) {
        if (consumed == frames) {
          exhausted = true;
          break;
        }
        phaseAccumulator_ -= deviceRate;
        const float* in = samples + static_cast<std::size_t>(consumed) * sourceChannels;
        for (std::uint32_t c = 0; c < sourceChannels; ++c) {
          float* h = history_.data() + static_cast<std::size_t>(c) * 2 * kFilterTaps;
          h[historyIndex_] = in[c];
          h[historyIndex_ + kFilterTaps] = in[c];
        }
        historyIndex_ = (historyIndex_ + 1) & (kFilterTaps - 1);
        ++consumed;
      }
      if (exhausted) break;
      std::uint64_t phase =
          (static_cast<std::uint64_t>(phaseAccumulator_) * phases_ * 2 + deviceRate) / (2ull * deviceRate);
      phase = std::min<std::uint64_t>(phase, phases_ - 1);
      const float* row = filter_.data() + phase * kFilterTaps;
      // Only the source channels that reach the device are filtered.
      int lastSource = -2;
      float lastValue = 0.0f;
      for (std::uint32_t d = 0; d < deviceChannels; ++d) {
        const int s = SourceChannelOf(d);
        if (s < 0) {
          output_[d] = 0.0f;
          continue;
        }
        if (s != lastSource) {
          lastValue =
              Dot32(history_.data() + static_cast<std::size_t>(s) * 2 * kFilterTaps + historyIndex_, row);
          lastSource = s;
        }
        output_[d] = lastValue;
      }
      float* slot = cursor.Next();
      if (slot != nullptr && writePosition_ >= played) {
        for (std::uint32_t d = 0; d < deviceChannels; ++d) slot[d] = output_[d] * gain_;
      }
      ++writePosition_;
      phaseAccumulator_ += sourceRate;
    }
  }
  device_->UnlockRegion();
}

}  // namespace qd::audio
