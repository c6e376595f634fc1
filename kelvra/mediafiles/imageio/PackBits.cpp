#include "mediafiles/imageio/PackBits.h"

#include <cstring>
#include <vector>

namespace qd::imageio {

com::HRESULT PackBitsDecodeRow(StreamReader& in, std::uint8_t* destination, std::uint32_t size,
                               std::uint32_t stored) {
  std::vector<std::uint8_t> packed(stored);
  if (stored > 0) {
    const com::HRESULT hr = in.Read(packed.data(), stored);
    if (hr < 0) return hr;
  }
  std::uint32_t in_at = 0, out_at = 0;
  while (out_at < size) {
    if (in_at >= stored) return com::E_FAIL;  // the compressed bytes ended first
    const auto n = static_cast<std::int8_t>(packed[in_at++]);
    if (n == -128) continue;
    if (n >= 0) {
      const std::uint32_t count = static_cast<std::uint32_t>(n) + 1;
      if (count > size - out_at || count > stored - in_at) return com::E_FAIL;
      std::memcpy(destination + out_at, packed.data() + in_at, count);
      in_at += count;
      out_at += count;
    } else {
      const std::uint32_t count = static_cast<std::uint32_t>(1 - n);
      if (count > size - out_at || in_at >= stored) return com::E_FAIL;
      std::memset(destination + out_at, packed[in_at++], count);
      out_at += count;
    }
  }
  return com::S_OK;
}

std::uint32_t PackBitsEncodeRow(std::uint8_t* row, std::uint32_t length) {
  enum class State { kBase, kLiteral, kLiteralAfterRun };
  std::uint8_t* out = row + length;
  std::uint32_t written = 0;
  State state = State::kBase;
  std::uint32_t literalAt = 0;  // position of the open literal's count byte
  std::uint32_t repeatAt = 0;   // position of the last repeat's code byte
  bool lastWasRepeatOfTwo = false;

  // Encodes a run; true when one byte is left over for a literal.
  auto emitRun = [&](std::uint8_t b, std::uint32_t n) {
    // Runs longer than 128 go out as full 128-byte repeats first.
    while (n > 128) {
      out[written++] = 0x81;
      out[written++] = b;
      n -= 128;
    }
    if (n < 2) return n == 1;
    repeatAt = written;
    out[written++] = static_cast<std::uint8_t>(1 - static_cast<int>(n));
    out[written++] = b;
    lastWasRepeatOfTwo = n == 2;
    return false;
  };
  auto startLiteral = [&](std::uint8_t b) {
    literalAt = written;
    out[written++] = 0;
    out[written++] = b;
    state = State::kLiteral;
    lastWasRepeatOfTwo = false;
  };

  for (std::uint32_t i = 0; i < length;) {
    const std::uint8_t b = row[i];
    std::uint32_t n = 1;
    while (i + n < length && row[i + n] == b) ++n;
    i += n;
    // (The repeat must follow the literal directly: a long run's 128-byte
    // repeats in between keep them apart.)
    if (state == State::kLiteralAfterRun && n == 1 && lastWasRepeatOfTwo && out[literalAt] < 126 &&
        repeatAt == literalAt + out[literalAt] + 2u) {
      // Fold the repeat of two into the literal before it.
      out[literalAt] = static_cast<std::uint8_t>(out[literalAt] + 2);
      out[repeatAt] = out[repeatAt + 1];
      state = out[literalAt] == 127 ? State::kBase : State::kLiteral;
      lastWasRepeatOfTwo = false;
    } else if (state == State::kLiteralAfterRun) {
      state = State::kBase;
    }
    if (state == State::kLiteral) {
      if (n == 1) {
        out[literalAt] = static_cast<std::uint8_t>(out[literalAt] + 1);
        out[written++] = b;
        if (out[literalAt] == 127) state = State::kBase;
        continue;
      }
      state = State::kLiteralAfterRun;
      if (emitRun(b, n)) startLiteral(b);
      continue;
    }
    // Base state.
    if (n == 1) {
      startLiteral(b);
    } else if (emitRun(b, n)) {
      startLiteral(b);
    }
  }
  return written;
}

}  // namespace qd::imageio
