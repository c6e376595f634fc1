#pragma once

#include <cstddef>
#include <cstdint>

namespace qd::mpeg {

// The HDV auxiliary packet carried on PID 0x811, decoded field by field. The
// fields are named after the payload bytes they come from; bytes 41-44 hold
// the recording date and 45-48 the recording time (BCD in the stream, plain
// numbers here).
struct HDVAuxInfo {
  std::uint8_t p6 = 0;
  std::uint8_t p7 = 0;
  std::uint32_t p8_10 = 0;
  std::uint8_t p11 = 0;
  std::uint8_t p12 = 0;
  std::uint16_t p13_14 = 0;
  std::uint8_t p15 = 0;
  std::uint64_t p16_20 = 0;
  std::uint8_t p21_7 = 0, p21_6 = 0, p21_5 = 0;
  std::uint8_t p21_low = 0;
  std::uint8_t p22 = 0;
  std::uint16_t p23_24 = 0;
  std::uint16_t p25_26 = 0;
  std::uint8_t p27_high = 0, p27_low = 0;
  std::uint32_t p28_30 = 0;
  std::uint16_t p31_32 = 0;
  std::uint8_t p33_high = 0, p33_low = 0;
  std::uint8_t p34_high = 0, p34_mid = 0;
  std::uint8_t p35_high = 0, p35_low = 0;
  std::uint8_t p36_0 = 0, p36_1 = 0, p36_2 = 0;
  std::uint8_t p37_7 = 0, p37_6 = 0;
  std::uint32_t p37_40 = 0;
  std::uint8_t dateFlag7 = 0, dateFlag6 = 0;
  std::uint8_t timeZone = 0;
  std::uint8_t day = 0;
  std::uint8_t month = 0;
  std::uint8_t weekDay = 0;
  std::uint8_t year = 0;
  std::uint8_t frames = 0;
  std::uint8_t seconds = 0, minutes = 0;
  std::uint8_t hours = 0;
  std::uint8_t p49_high = 0, p49_5 = 0, p49_4 = 0;
  std::uint8_t trailing[15] = {};
};

// Bytes of transport payload an aux packet needs (bytes 0-64).
inline constexpr std::size_t kHDVAuxPayloadSize = 65;

// Fills `info` from a transport payload of at least kHDVAuxPayloadSize bytes.
void ParseHDVAuxPacket(const std::uint8_t* p, HDVAuxInfo* info);

}  // namespace qd::mpeg
