/*
 * Unpacks an HDV auxiliary payload into plain fields, reading from byte 6 on; multi-byte values
 * are little-endian, and no value is checked for range.
 */
#include "mediafiles/mpeg/HDVAuxInfo.h"

#include <cstring>

namespace qd::mpeg {

namespace {

// `tensBits` masks off flag bits that share the byte with the tens digit: 0xD9 with 3 bits gives
// 59, not 139.
std::uint8_t Bcd(std::uint8_t value, unsigned tensBits) {
  const unsigned tens = (value >> 4) & ((1u << tensBits) - 1);
  return static_cast<std::uint8_t>(tens * 10 + (value & 15));
}

// Units of 0xF mark an unknown value in these packs.
std::uint8_t BcdOrZero(std::uint8_t value, unsigned tensBits) {
  return (value & 15) == 15 ? 0 : Bcd(value, tensBits);
}

}  // namespace

void ParseHDVAuxPacket(const std::uint8_t* p, HDVAuxInfo* info) {
  HDVAuxInfo& a = *info;
  a.p6 = p[6];
  a.p7 = p[7];
  a.p8_10 = p[8] | (p[9] << 8) | (p[10] << 16);
  a.p11 = p[11];
  a.p12 = p[12] & 15;
  a.p13_14 = static_cast<std::uint16_t>(p[13] | (p[14] << 8));
  a.p15 = p[15];
  a.p16_20 = 0;
  // Runs from the highest byte down, so that p[16] ends up lowest.
  for (int i = 4; i >= 0; --i) a.p16_20 = (a.p16_20 << 8) | p[16 + i];
  a.p21_7 = (p[21] >> 7) & 1;
  a.p21_6 = (p[21] >> 6) & 1;
  a.p21_5 = (p[21] >> 5) & 1;
  a.p21_low = p[21] & 15;
  a.p22 = p[22];
  a.p23_24 = static_cast<std::uint16_t>(p[23] | ((p[24] & 15) << 8));
  a.p25_26 = static_cast<std::uint16_t>(p[25] | ((p[26] & 15) << 8));
  a.p27_high = p[27] >> 4;
  a.p27_low = p[27] & 15;
  a.p28_30 = p[28] | (p[29] << 8) | (p[30] << 16);
  a.p31_32 = static_cast<std::uint16_t>(p[31] | (p[32] << 8));
  a.p33_high = (p[33] >> 4) & 7;
  a.p33_low = p[33] & 15;
  a.p34_high = (p[34] >> 4) & 7;
  a.p34_mid = (p[34] >> 2) & 3;
  a.p35_high = p[35] >> 4;
  a.p35_low = p[35] & 15;
  a.p36_0 = p[36] & 1;
  a.p36_1 = (p[36] >> 1) & 1;
  a.p36_2 = (p[36] >> 2) & 1;
  a.p37_7 = (p[37] >> 7) & 1;
  a.p37_6 = (p[37] >> 6) & 1;
  // Overlaps the two flags above: byte 37 is also kept whole as the low byte here.
  a.p37_40 = static_cast<std::uint32_t>(p[37]) | (static_cast<std::uint32_t>(p[38]) << 8) |
             (static_cast<std::uint32_t>(p[39]) << 16) | (static_cast<std::uint32_t>(p[40]) << 24);
  a.dateFlag7 = (p[41] >> 7) & 1;
  a.dateFlag6 = (p[41] >> 6) & 1;
  // The two top bits are the flags just read, so the tens digit has only two bits.
  a.timeZone = BcdOrZero(p[41], 2);
  a.day = Bcd(p[42], 2);
  // Month and weekday share a byte: 0x72 gives month 12 and weekday 3.
  a.month = static_cast<std::uint8_t>(((p[43] >> 4) & 1) * 10 + (p[43] & 15));
  a.weekDay = (p[43] >> 5) & 7;
  a.year = Bcd(p[44], 4);
  a.frames = BcdOrZero(p[45], 2);
  a.seconds = Bcd(p[46], 3);
  a.minutes = Bcd(p[47], 3);
  a.hours = Bcd(p[48], 2);
  a.p49_high = (p[49] >> 6) & 3;
  a.p49_5 = (p[49] >> 5) & 1;
  a.p49_4 = (p[49] >> 4) & 1;
  // Copies bytes 50 to 64, the last ones the required payload size covers.
  std::memcpy(a.trailing, p + 50, sizeof a.trailing);
}

}  // namespace qd::mpeg
