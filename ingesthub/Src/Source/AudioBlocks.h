#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Soundmill/AudioBuffer.h"

namespace QV {

// The blocks of 65536 frames that the audio sources keep their sound in.
inline constexpr std::uint32_t kAudioBlockFrames = 65536;

// Copies `frames` frames from `block` at `from` into `buffer` at `to`;
// channels the block lacks, or without a block, are silent.
inline void CopyBlockFrames(const KZ::AudioBuffer* block, std::uint32_t from, KZ::AudioBufferBase& buffer,
                            std::uint32_t to, std::uint32_t frames) {
  // Players read a block forwards a few hundred bytes at a time, and each
  // read ends with a locked instruction on the block's use word, which
  // waits for the copy's loads from memory. So the lines the next reads
  // will copy are asked for now: a prefetch is not held up by the lock,
  // and it never faults.
  constexpr std::uint32_t kAheadFrames = 1024;
  constexpr std::uint32_t kLineFrames = 64 / sizeof(float);
  const std::uint32_t ahead = from + frames + kAheadFrames;
  const std::uint32_t aheadEnd =
      block != nullptr ? std::min(ahead + std::min(frames, kAheadFrames), block->GetNumFrames()) : 0;
  for (std::uint32_t c = 0; c < buffer.GetNumChannels(); ++c) {
    float* out = buffer.GetChannel(c) + to;
    if (block != nullptr && c < block->GetNumChannels()) {
      const float* in = block->GetChannel(c);
      std::memcpy(out, in + from, frames * sizeof(float));
      for (std::uint32_t at = ahead; at < aheadEnd; at += kLineFrames) __builtin_prefetch(in + at);
    } else {
      std::fill(out, out + frames, 0.0f);
    }
  }
}

// Walks the blocks that `frames` frames from frame `first` (before 0: from
// 0) lie in: `use` (block, offset in it, frames in it, offset in the read).
template <class Use>
void WalkBlocks(std::int64_t first, std::uint32_t frames, Use use) {
  first = std::max<std::int64_t>(first, 0);
  std::int64_t block = first / kAudioBlockFrames;
  auto offset = static_cast<std::uint32_t>(first % kAudioBlockFrames);
  for (std::uint32_t done = 0; done < frames; offset = 0, ++block) {
    const std::uint32_t n = std::min(kAudioBlockFrames - offset, frames - done);
    use(block, offset, n, done);
    done += n;
  }
}

}  // namespace QV
