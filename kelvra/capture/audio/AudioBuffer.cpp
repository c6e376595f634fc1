/*
 * Keeps interleaved float samples in a ring addressed by frame positions that keep growing.
 * Writers lock a region ahead of the read position and fill it; RenderInt16 converts the next
 * frames for output and moves the read position on; RecyclePlayed then hands the played frames to
 * the sink and zeroes them for the next lap. One lock guards the ring, and LockRegion keeps it
 * held until UnlockRegion.
 */
#include "capture/audio/AudioBuffer.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "framework/os/ProcessorFeatures.h"
#include "picture/Bitmap.h"

namespace qd::audio {

// When the allocation fails `ring_` stays null, and the methods that touch samples test for that.
AudioBuffer::AudioBuffer() {
  ring_ = static_cast<float*>(qd::AlignedAlloc(kRingSamples * sizeof(float)));
  if (ring_ != nullptr) std::memset(ring_, 0, kRingSamples * sizeof(float));
  format_.channels = 2;
  format_.rate = 48000;
  format_.bits = 16;
  format_.bytesPerSample = 2;
  format_.sampleType = kSampleTypeInt16;
  nominalRate_ = format_.rate;
}

AudioBuffer::~AudioBuffer() { qd::AlignedFree(ring_); }

// A new sink is told the current format at once, before any samples reach it.
std::int32_t AudioBuffer::SetNotification(notification_t* sink, std::uint32_t cookie) {
  sink_ = sink;
  sinkCookie_ = cookie;
  if (sink != nullptr) sink->FormatChanged(cookie, &format_);
  return 0;
}

// The ring is cleared along with the change, since samples laid out for the old channel count
// would be read as the wrong channels.
void AudioBuffer::SetFormat(const AudioFormat& format) {
  qd::os::CriticalSectionLock hold(lock_);
  format_ = format;
  nominalRate_ = format.rate;
  if (ring_ != nullptr) std::memset(ring_, 0, kRingSamples * sizeof(float));
}

// Rounds down to whole frames: a capacity of 65536 samples with 6 channels gives 10922 frames and
// leaves the last 4 samples unused. Zero channels give 0, which callers check before they take a
// modulo.
std::uint32_t AudioBuffer::CapacityFrames() const {
  return format_.channels == 0 ? 0 : capacity_ / format_.channels;
}

void AudioBuffer::GetFormat(AudioFormat* format, std::uint32_t* capacityFrames) {
  if (format != nullptr) *format = format_;
  if (capacityFrames != nullptr) *capacityFrames = CapacityFrames();
}

// Frame positions map onto whole frames of the ring (position modulo the
// frame capacity), so a frame never straddles the ring's end even when the
// channel count does not divide the ring.
void AudioBuffer::LockRegion(std::int64_t position, std::uint32_t frames, RingRegion* region) {
  // Stays locked on return, on the early return with an empty region too, so each call needs its
  // UnlockRegion.
  lock_.Lock();
  *region = RingRegion{};
  region->position = position;
  const std::uint32_t capacityFrames = CapacityFrames();
  if (capacityFrames == 0 || ring_ == nullptr) return;
  // More than one lap would make the two parts overlap.
  frames = std::min(frames, capacityFrames);
  const std::uint32_t channels = format_.channels;
  // With a capacity of 1000 frames, position 2900 and 300 frames, start is 900: the first part has
  // 100 frames, the second has 200 at the ring's beginning, with position 3000.
  const auto start = static_cast<std::uint32_t>(static_cast<std::uint64_t>(position) % capacityFrames);
  const std::uint32_t toEnd = capacityFrames - start;
  region->first = ring_ + static_cast<std::size_t>(start) * channels;
  region->firstFrames = std::min(frames, toEnd);
  if (frames > toEnd) {
    region->secondPosition = position + toEnd;
    region->second = ring_;
    region->secondFrames = frames - toEnd;
  }
}

void AudioBuffer::UnlockRegion() { lock_.Unlock(); }

std::int64_t AudioBuffer::GetReadPosition() {
  qd::os::CriticalSectionLock hold(lock_);
  return readPosition_;
}

// `output` must have room for frames * channels samples. Without a ring or channels it is left
// untouched and the read position does not move.
void AudioBuffer::RenderInt16(std::int16_t* output, std::uint32_t frames) {
  // Under the ring's lock: destinations write ahead of the read position
  // from their own threads, and read the position to place their writes.
  qd::os::CriticalSectionLock hold(lock_);
  const std::uint32_t capacityFrames = CapacityFrames();
  if (capacityFrames == 0 || ring_ == nullptr) return;
  const std::uint32_t channels = format_.channels;
  std::uint32_t start =
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(readPosition_ + lead_) % capacityFrames);
  std::uint32_t left = frames;
  while (left > 0) {
    // Each run goes as far as the ring's end at most; the following one starts again at frame 0.
    const std::uint32_t run = std::min(left, capacityFrames - start);
    FloatToInt16(run * channels, output, ring_ + static_cast<std::size_t>(start) * channels);
    output += static_cast<std::size_t>(run) * channels;
    left -= run;
    start = 0;
  }
  readPosition_ += frames;
}

// `oldReadPosition` is the read position from before the rendering; the frames between it and the
// current one are recycled. Nothing happens if the position has not advanced.
void AudioBuffer::RecyclePlayed(std::int64_t oldReadPosition) {
  const std::int64_t played = readPosition_ - oldReadPosition;
  if (played <= 0) return;
  RingRegion region;
  // The cap makes the 64-bit difference fit the 32-bit count; LockRegion then limits it to one
  // lap.
  LockRegion(oldReadPosition, static_cast<std::uint32_t>(std::min<std::int64_t>(played, 0x7fffffff)),
             &region);
  const std::uint32_t channels = format_.channels;
  // The sink runs with the ring locked and before the samples are wiped, so it must take what it
  // needs during the call. A region that wraps arrives as two calls, with each end position one
  // past the last frame.
  if (sink_ != nullptr) {
    if (region.firstFrames > 0) {
      const position_t start{region.position, 1.0};
      const position_t end{region.position + region.firstFrames, 1.0};
      sink_->Samples(sinkCookie_, region.first, region.firstFrames, &start, &end, 0);
    }
    if (region.secondFrames > 0) {
      const position_t start{region.secondPosition, 1.0};
      const position_t end{region.secondPosition + region.secondFrames, 1.0};
      sink_->Samples(sinkCookie_, region.second, region.secondFrames, &start, &end, 0);
    }
  }
  // Cleared so that places no writer fills again play as silence on the next lap, not as old
  // sound.
  if (region.first != nullptr)
    std::memset(region.first, 0, static_cast<std::size_t>(region.firstFrames) * channels * sizeof(float));
  if (region.second != nullptr)
    std::memset(region.second, 0, static_cast<std::size_t>(region.secondFrames) * channels * sizeof(float));
  UnlockRegion();
}

namespace {

// The limits are tested before the cast, because converting an out-of-range float to an integer is
// undefined. NaN fails both comparisons and reaches its own test. 0.5 gives 16383.5 and is cut to
// 16383.
std::int16_t SaturateTruncate(float value) {
  const float scaled = value * 32767.0f;
  if (scaled <= -32768.0f) return -32768;
  if (scaled >= 32767.0f) return 32767;
  if (scaled != scaled) return 0;  // NaN plays as silence
  return static_cast<std::int16_t>(scaled);
}

}  // namespace

// `count` is in samples, not frames. A count of 15 is handled as one block of 8, one of 4 and 3
// single samples.
void FloatToInt16(std::uint32_t count, std::int16_t* output, const float* input) {
  std::uint32_t i = 0;
  if (qd::CpuFeatures::sse2 && count >= 4) {
    // Rounds to nearest (the default control word) and saturates in the pack.
    const __m128 scale = _mm_set1_ps(32767.0f);
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    for (; i + 8 <= count; i += 8) {
      // Clamp first: a conversion out of range would give the integer
      // indefinite value, which packs to -32768.
      const __m128 a = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(input + i), scale), low), high);
      const __m128 b = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(input + i + 4), scale), low), high);
      const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(output + i), packed);
    }
    for (; i + 4 <= count; i += 4) {
      const __m128 a = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(input + i), scale), low), high);
      // Just the low four results are real; the 8-byte store writes those and leaves the output
      // beyond them alone.
      const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_setzero_si128());
      _mm_storel_epi64(reinterpret_cast<__m128i*>(output + i), packed);
    }
  }
  for (; i < count; ++i) output[i] = SaturateTruncate(input[i]);
}

}  // namespace qd::audio
