#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace com {

// The 16-byte GUID shared by COM, yulcore and KWB: a 32-bit, two 16-bit and
// eight byte fields. In files it is stored little-endian field by field.
struct GUID {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};

  friend bool operator==(const GUID&, const GUID&) = default;

  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case digits.
  std::string ToString() const;
  // Accepts the form above, with or without braces, in either case.
  static std::optional<GUID> FromString(std::string_view text);

  // The 16 bytes in the usual little-endian GUID layout, and back.
  std::array<std::uint8_t, 16> ToBytes() const;
  static GUID FromBytes(const std::uint8_t* bytes);
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

}  // namespace com
