#pragma once

#include <cstdint>
#include <memory>

#include "com/Stream.h"

namespace qd::imageio {

// Reads a stream through a 64 KiB buffer, for decoders that take a few
// bytes at a time (run-length records, packets, samples). The stream is read
// ahead, so its position after the decode is past what was used.
class StreamReader {
 public:
  explicit StreamReader(com::IStream* stream);
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  // S_OK with all `count` bytes; S_FALSE when the stream ended first (the
  // bytes not delivered are zero); the stream's failure code otherwise.
  com::HRESULT Read(void* buffer, std::uint32_t count);

 private:
  com::HRESULT Fill();

  com::IStream* stream_;
  static constexpr std::uint32_t kSize = 65536;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint32_t position_ = 0;
  std::uint32_t end_ = 0;
  bool ended_ = false;
};

// One Read of exactly `count` bytes: S_OK, S_FALSE when the stream ended
// first (the rest of the buffer is zero), or the stream's failure code.
com::HRESULT ReadExactly(com::IStream* stream, void* buffer, std::uint32_t count);

}  // namespace qd::imageio
