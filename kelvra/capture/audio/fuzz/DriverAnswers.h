#pragma once

// What the harnesses of the driver answers share: the input read as the
// numbers a driver answers with, and a process clock the harness moves.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qd::audio::fuzz {

// Takes values from the front of the input; past its end every value is 0.
class Answers {
 public:
  Answers(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  bool Flag() { return (Byte() & 1) != 0; }
  std::uint32_t U32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return value;
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  // A small count (0 to `most`).
  std::size_t Count(std::size_t most) { return Byte() % (most + 1); }
  // A number of the kinds drivers answer with: a common value, any bits
  // (NaN and infinities included), or a whole number.
  double Real() {
    static constexpr double kCommon[] = {44100, 48000, 96000, 32000, 8000, 0, -48000, 1e300};
    switch (Byte() % 3) {
      case 0:
        return kCommon[Byte() % 8];
      case 1: {
        std::uint64_t bits = static_cast<std::uint64_t>(U32()) | static_cast<std::uint64_t>(U32()) << 32;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
      }
      default:
        return static_cast<double>(I32());
    }
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace qd::audio::fuzz
