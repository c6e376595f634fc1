#pragma once

#include <cstddef>
#include <cstdint>

#include "mediafiles/writers/QTStream.h"

namespace qd::mediaio {

// A sound track's samples. Its audio collects in the buffer until a chunk is
// full; each chunk goes into a slot reserved ahead of the video, so that the
// sound stays interleaved with the pictures it belongs to.
class QTAudioStream : public QTStream {
 public:
  // Room kept behind a full chunk, so a frame's audio can always be unpacked
  // straight into the buffer.
  static constexpr std::size_t kHeadroom = 192000;

  std::uint64_t nextChunkPos = 0;  // file position of the reserved slot
  std::uint32_t chunkSize = 0;     // bytes of the next chunk (a multiple of 512)
  std::uint32_t fill = 0;          // bytes waiting in the buffer
  // Samples handed to chunks so far: where the next chunk begins in the
  // track's time.
  std::uint64_t chunked = 0;
  // A chunk never reached the disk: the sound after it would play in its
  // place, so the track ends before it.
  bool broken = false;
};

}  // namespace qd::mediaio
