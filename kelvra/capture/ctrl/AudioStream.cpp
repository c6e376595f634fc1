/*
 * Turns blocks of samples into calls on registered sinks, under one lock that also guards the
 * format, the analyzer and the sink list. A float block goes through as it is, while a 16-bit one
 * is converted into a work buffer reused from block to block; the analyzer sees the samples first,
 * then each sink. Sinks hear of a start before the base stream starts, and of a stop after the
 * base stop has returned.
 */
#include "capture/ctrl/AudioStream.h"

#include <algorithm>
#include <cstring>

#include "picture/Bitmap.h"

namespace qd::ctrl {

AudioStream::AudioStream(bool dropWhenLate) : SampleStream(dropWhenLate) {}

AudioStream::~AudioStream() {
  // The qualified call runs the base stop alone, so sinks get no Stopped from destruction.
  SampleStream::Stop();
  qd::AlignedFree(work_);
}

void AudioStream::SetFormat(const qd::audio::AudioFormat& format, bool force) {
  qd::os::CriticalSectionLock hold(lock_);
  if (!force && format.channels == format_.channels && format.rate == format_.rate &&
      format.sampleType == format_.sampleType)
    return;
  format_ = format;
  for (Destination& d : destinations_) d.sink->FormatChanged(0, &format_);
}

qd::audio::AudioFormat AudioStream::GetFormat() {
  qd::os::CriticalSectionLock hold(lock_);
  return format_;
}

void AudioStream::AddDestination(qd::audio::notification_t* destination) {
  qd::os::CriticalSectionLock hold(lock_);
  destination->FormatChanged(0, &format_);
  destinations_.push_back({destination, 0});
}

// Sinks are called under this lock, so a removal from another thread waits for a delivery in
// progress.
void AudioStream::RemoveDestination(qd::audio::notification_t* destination) {
  qd::os::CriticalSectionLock hold(lock_);
  std::erase_if(destinations_, [&](const Destination& d) { return d.sink == destination; });
}

void AudioStream::SetAnalyzer(AudioStreamAnalysis* analyzer) {
  qd::os::CriticalSectionLock hold(lock_);
  analyzer_ = analyzer;
}

AudioStreamAnalysis* AudioStream::GetAnalyzer() {
  qd::os::CriticalSectionLock hold(lock_);
  return analyzer_;
}

std::int32_t AudioStream::Start() {
  {
    qd::os::CriticalSectionLock hold(lock_);
    for (Destination& d : destinations_) {
      d.frames = 0;
      d.sink->Started(0);
    }
  }
  return SampleStream::Start();
}

void AudioStream::Stop() {
  SampleStream::Stop();
  qd::os::CriticalSectionLock hold(lock_);
  for (Destination& d : destinations_) d.sink->Stopped(0);
}

void AudioStream::DeliverSamples(const void* block, std::uint32_t frames, std::int64_t time) {
  qd::os::CriticalSectionLock hold(lock_);
  if (block == nullptr || frames == 0 || format_.channels == 0) return;
  const std::size_t n = static_cast<std::size_t>(format_.channels) * frames;
  const float* samples;
  if (format_.samplesAreFloat) {
    samples = static_cast<const float*>(block);
  } else {
    // Counted in samples over all channels: 1000 samples give 4000 + 500 + 16 bytes, rounded down
    // to 4512, which holds 1128.
    if (n > workCapacity_) {
      // Grown with an eighth to spare, never shrunk.
      const std::size_t bytes = (n * 4 + n * 4 / 8 + 16) & ~static_cast<std::size_t>(15);
      auto* fresh = static_cast<float*>(qd::AlignedAlloc(bytes));
      if (fresh == nullptr) return;
      std::memset(fresh, 0, bytes);
      qd::AlignedFree(work_);
      work_ = fresh;
      workCapacity_ = bytes / 4;
    }
    const auto* in = static_cast<const std::int16_t*>(block);
    // Maps -32768 to -1.0 and 32767 to just below 1.0.
    for (std::size_t i = 0; i < n; ++i) work_[i] = static_cast<float>(in[i]) * (1.0f / 32768.0f);
    samples = work_;
  }
  if (analyzer_ != nullptr) analyzer_->AnalyzeAndPost(format_, samples, frames, time);
  for (Destination& d : destinations_) {
    // Each sink has its own frame count: after a start, blocks of 480 frames span 0 to 480, then
    // 480 to 960.
    const qd::audio::position_t start{d.frames, 1.0};
    d.frames += frames;
    const qd::audio::position_t end{d.frames, 1.0};
    d.sink->Samples(0, samples, frames, &start, &end, 0);
  }
}

}  // namespace qd::ctrl
