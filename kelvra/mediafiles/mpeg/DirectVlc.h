#pragma once

#include <cstdint>

#include "mediafiles/mpeg/VideoVlc.h"

namespace qd::mpeg {

// A short code table (every code at most `Bits` long) laid out for one
// lookup by the next `Bits` bits. With `Signed`, a sign bit follows every
// code of a non-zero value and is taken in with it (motion codes).
template <int Bits, bool Signed = false>
class DirectVlc {
 public:
  struct Entry {
    std::int16_t value;
    std::uint8_t length;  // 0: not a code
  };

  explicit DirectVlc(const VideoVlc& codes) {
    for (std::uint32_t p = 0; p < (1u << Bits); ++p) {
      VideoVlc::Entry e = codes.Lookup((p << (16 - Bits)) & 0xFFFF);
      Entry& out = entries_[p];
      out = {e.value, e.length};
      if (e.length == 0 || e.length > Bits) {
        out = {0, 0};
        continue;
      }
      if (Signed && e.value != 0) {
        if (e.length + 1 > Bits) {
          out = {0, 0};
          continue;
        }
        if ((p >> (Bits - 1 - e.length)) & 1) out.value = static_cast<std::int16_t>(-e.value);
        out.length = static_cast<std::uint8_t>(e.length + 1);
      }
    }
  }

  // `peek` holds the next `Bits` bits in its low bits.
  Entry Lookup(std::uint32_t peek) const { return entries_[peek]; }

 private:
  Entry entries_[1 << Bits];
};

namespace vlc {
extern const DirectVlc<6> kMacroblockTypePDirect;
extern const DirectVlc<6> kMacroblockTypeBDirect;
extern const DirectVlc<9> kCodedBlockPatternDirect;
extern const DirectVlc<11, true> kMotionCodeDirect;
}  // namespace vlc

}  // namespace qd::mpeg
