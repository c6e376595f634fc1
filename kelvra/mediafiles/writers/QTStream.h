#pragma once

#include <cstddef>
#include <cstdint>

#include "mediafiles/writers/QTIndex.h"

namespace qd::mediaio {

// One track's samples and a page-aligned buffer from which they are written
// to an unbuffered file.
class QTStream : public QTIndex {
 public:
  QTStream() = default;
  ~QTStream();
  QTStream(const QTStream&) = delete;
  QTStream& operator=(const QTStream&) = delete;

  // Makes the buffer at least `bytes` long (rounded up to 512); what it held
  // is kept. False when memory runs out (the old buffer stays).
  bool AllocateBuffer(std::size_t bytes);
  void ReleaseBuffer();

  std::uint8_t* Buffer() const { return buffer_; }
  std::size_t BufferBytes() const { return bufferBytes_; }

 private:
  std::uint8_t* buffer_ = nullptr;
  std::size_t bufferBytes_ = 0;
};

}  // namespace qd::mediaio
