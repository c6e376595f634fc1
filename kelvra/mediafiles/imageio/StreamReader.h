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
  // Bytes not read yet: those in the buffer and those left in the stream.
  std::uint64_t BytesLeft();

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

// Bytes from the stream's position to its end; UINT64_MAX when the stream
// cannot tell (it cannot seek). A decoder compares them with the least its
// picture's declared data could take, and refuses a picture that cannot be
// in the file before it allocates.
std::uint64_t BytesLeft(com::IStream* stream);

// The least bytes `samples` bytes take in PackBits: two for every 128.
inline std::uint64_t PackBitsLeastBytes(std::uint64_t samples) { return (samples + 127) / 128 * 2; }

}  // namespace qd::imageio
