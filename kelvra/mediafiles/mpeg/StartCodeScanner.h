#pragma once

#include <cstddef>
#include <cstdint>

namespace qd::mpeg {

// Start codes of MPEG video and systems streams: the byte that follows the
// prefix 00 00 01.
enum StartCode : std::uint8_t {
  kPictureStartCode = 0x00,
  kFirstSliceCode = 0x01,
  kLastSliceCode = 0xAF,
  kSequenceHeaderCode = 0xB3,
  kExtensionCode = 0xB5,
  kSequenceEndCode = 0xB7,
  kGroupStartCode = 0xB8,
  kPackHeaderCode = 0xBA,
  kSystemHeaderCode = 0xBB,
  kFirstAudioStreamCode = 0xC0,
  kFirstVideoStreamCode = 0xE0,
};

// The offset of the first prefix 00 00 01 at or after `from` that has its
// code byte inside the buffer; `size` when there is none.
std::size_t FindStartCode(const std::uint8_t* data, std::size_t size, std::size_t from);

// Finds the start codes of a stream that arrives in pieces (transport packet
// payloads, PES packets, file reads): it keeps the last bytes it has seen, so
// a start code split between two pieces is found in the second. Every scan of
// an MPEG stream for its start codes goes through this class or through
// FindStartCode.
class StartCodeScanner {
 public:
  static constexpr int kNone = -1;

  // Takes the next byte of the stream; the start code it completes, else
  // kNone.
  int Push(std::uint8_t byte) {
    shift_ = (shift_ << 8) | byte;
    return (shift_ & 0xFFFFFF00u) == 0x100u ? static_cast<int>(shift_ & 0xFF) : kNone;
  }

  // Moves `pos` on to just past the next start code in `data` and returns its
  // code; kNone, with `pos` at `size`, when the bytes end first.
  int Next(const std::uint8_t* data, std::size_t size, std::size_t& pos) {
    while (pos < size) {
      const int code = Push(data[pos++]);
      if (code != kNone) return code;
    }
    return kNone;
  }

  // Forgets the bytes seen: no start code begins before this point.
  void Reset() { shift_ = 0xFFFFFFFFu; }

 private:
  std::uint32_t shift_ = 0xFFFFFFFFu;
};

}  // namespace qd::mpeg
