/*
 * Turns interleaved raw audio from a reader callback into one float buffer per output channel,
 * holding one converted block at a time. Read copies what the block covers and calls Fill for the
 * next block until the request is met or the stream ends. Set the channels and sample layout
 * before the block size, because the buffers are sized from both. A channel map comes after
 * SetChannels, which clears it.
 */
#include "AudioBlockCache.h"

#include <algorithm>
#include <cstring>

namespace mpegreader {

void AudioBlockCache::SetChannels(std::int32_t source, std::int32_t output) {
  sourceChannels_ = std::max(1, source);
  outputChannels_ = std::clamp(output, 1, maxChannels_);
  map_.clear();
  useMap_ = false;
}

void AudioBlockCache::SetSingleChannel(std::int32_t source, std::int32_t channel) {
  sourceChannels_ = std::max(1, source);
  outputChannels_ = 1;
  map_.assign(1, std::clamp(channel, 0, sourceChannels_ - 1));
  useMap_ = true;
}

// Entry c names the source channel for output c. Missing or too large entries become -1, which
// Read turns into silence; an identity map switches mapping off.
void AudioBlockCache::SetChannelMap(const std::vector<std::int32_t>& map) {
  map_ = map;
  map_.resize(static_cast<std::size_t>(outputChannels_), -1);
  for (std::int32_t& m : map_)
    if (m >= sourceChannels_) m = -1;
  useMap_ = false;
  for (std::size_t c = 0; c < map_.size(); ++c)
    if (map_[c] != static_cast<std::int32_t>(c)) useMap_ = true;
}

// An unsupported combination keeps the previous format. Integer widths index the enum directly: 3
// bytes give 2 + 3 - 1 = 4, kSampleS24.
void AudioBlockCache::SetSampleLayout(bool floating, std::int32_t bytesPerSample) {
  if (floating && bytesPerSample == 4) format_ = kSampleF32;
  if (floating && bytesPerSample == 8) format_ = kSampleF64;
  if (!floating && bytesPerSample >= 1 && bytesPerSample <= 4) format_ = kSampleU8 + bytesPerSample - 1;
  const std::int32_t widths[] = {0, 0, 1, 2, 3, 4, 4, 8};
  bytesPerSample_ = widths[format_];
}

void AudioBlockCache::SetBlockSize(std::int32_t rawBytes) {
  rawBytes_ = rawBytes;
  // Whole frames only: 32768 bytes of 16-bit stereo give 32768 / (2 * 2) = 8192 frames.
  samplesPerBlock_ = std::max(1, rawBytes / (sourceChannels_ * bytesPerSample_));
  raw_.assign(static_cast<std::size_t>(samplesPerBlock_) * sourceChannels_ * bytesPerSample_, 0);
  block_.assign(static_cast<std::size_t>(samplesPerBlock_) * sourceChannels_, 0.0f);
  blockStart_ = 0x7FFFFFFF;
  blockSamples_ = 0;
  lastPosition_ = -1;
}

float AudioBlockCache::ToFloat(std::int32_t format, const std::uint8_t* s) {
  switch (format) {
    case kSampleU8:
      return static_cast<float>((s[0] - 128) * (1.0 / 128));
    case kSampleS16: {
      std::int16_t v;
      std::memcpy(&v, s, 2);
      return static_cast<float>(v * (1.0 / 32768));
    }
    case kSampleS24: {
      // The three bytes fill the top of the word so that the sign lands in bit 31: FF FF FF
      // becomes -256, or -1/8388608 after scaling.
      const std::uint32_t u =
          (std::uint32_t{s[0]} << 8) | (std::uint32_t{s[1]} << 16) | (std::uint32_t{s[2]} << 24);
      return static_cast<float>(static_cast<std::int32_t>(u) * (1.0 / 2147483648.0));
    }
    case kSampleS32: {
      std::int32_t v;
      std::memcpy(&v, s, 4);
      return static_cast<float>(v * (1.0 / 2147483648.0));
    }
    case kSampleF32: {
      float v;
      std::memcpy(&v, s, 4);
      return v;
    }
    case kSampleF64: {
      double v;
      std::memcpy(&v, s, 8);
      return static_cast<float>(v);
    }
    default:
      return 0.0f;
  }
}

// The block is marked empty before reading, so a failure leaves no stale samples to match.
std::int32_t AudioBlockCache::Fill(std::int64_t position) {
  blockStart_ = position;
  blockSamples_ = 0;
  if (samplesPerBlock_ == 0) SetBlockSize(rawBytes_);
  const std::int32_t got = reader_ ? reader_(position, samplesPerBlock_, raw_.data()) : -1;
  if (got < 0) return got;
  if (got == 0) return 38;  // end of stream
  blockSamples_ = std::min(got, samplesPerBlock_);
  const std::size_t values = static_cast<std::size_t>(blockSamples_) * sourceChannels_;
  for (std::size_t i = 0; i < values; ++i)
    block_[i] = ToFloat(format_, raw_.data() + i * static_cast<std::size_t>(bytesPerSample_));
  return 0;
}

std::int32_t AudioBlockCache::Read(std::int64_t position, std::int32_t count, float* const* channels) {
  if (count < 0) return 1;
  // A negative position asks for the samples after the previous request's,
  // as a host reading the sound in sequence does; nothing when where that
  // ended is not known.
  if (position < 0) {
    if (lastPosition_ < 0) return 1;
    position = lastPosition_;
  }
  // A position equal to the total passes and yields only silence.
  if (position > total_) return 1;
  if (samplesPerBlock_ == 0) SetBlockSize(rawBytes_);
  // Another position than where the last request ended: the decoder is
  // moved there (the block may still hold it).
  if (position != lastPosition_) {
    // A hit needs no seek, since the decoder already stands at the block's end, where the next
    // Fill reads.
    const bool inBlock = position >= blockStart_ && position < blockStart_ + blockSamples_;
    if (!inBlock) {
      if (seeker_) seeker_(position);
      blockStart_ = 0x7FFFFFFF;
      blockSamples_ = 0;
    }
  }
  std::int64_t p = position;
  std::int32_t n = count;
  bool shortRequest = false;
  if (p + n > total_) {
    n = static_cast<std::int32_t>(total_ - p);
    shortRequest = true;
  }
  std::int32_t at = 0;
  bool ended = false;
  for (;;) {
    if (p >= blockStart_ && p < blockStart_ + blockSamples_ && n > 0) {
      // With a block covering 0 to 8191, 1000 frames from 8000 take 192 here and 808 after the
      // next Fill.
      const auto k = static_cast<std::int32_t>(std::min<std::int64_t>(n, blockStart_ + blockSamples_ - p));
      const std::size_t first = static_cast<std::size_t>(p - blockStart_);
      for (std::int32_t c = 0; c < outputChannels_; ++c) {
        const std::int32_t source = useMap_ ? map_[static_cast<std::size_t>(c)] : c;
        float* out = channels[c] + at;
        // Without a map, outputs beyond the source channels also land here, so mono into two
        // outputs leaves the second silent.
        if (source < 0 || source >= sourceChannels_) {
          std::fill(out, out + k, 0.0f);
          continue;
        }
        const float* in = block_.data() + first * sourceChannels_ + source;
        for (std::int32_t j = 0; j < k; ++j) out[j] = in[static_cast<std::size_t>(j) * sourceChannels_];
      }
      p += k;
      at += k;
      n -= k;
    }
    if (ended || n == 0) break;
    // The next block starts where this one ended, so the reader reads on.
    const std::int32_t filled = Fill(p);
    if (filled == 38) {
      ended = true;
      shortRequest = true;
      continue;
    }
    if (filled != 0) {
      // Forgetting the position makes the next request seek, as the block is empty too.
      lastPosition_ = -1;
      return filled;
    }
  }
  // Frames from at onwards were never written, whether the total or the reader cut the request
  // short.
  if (shortRequest)
    for (std::int32_t c = 0; c < outputChannels_; ++c) std::fill(channels[c] + at, channels[c] + count, 0.0f);
  // At the total there is nothing to continue, so a following negative position returns 1.
  lastPosition_ = p >= total_ ? -1 : p;
  return 0;
}

}  // namespace mpegreader
