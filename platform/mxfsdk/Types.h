#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace MXF::SDK::Types {

// A 16-byte SMPTE universal label (also used for UUIDs and instance ids).
struct UniversalLabel {
  std::array<std::uint8_t, 16> bytes{};

  // From dotted hexadecimal text ("06.0e.2b.34..."; dots optional). Throws
  // BadData when the text does not hold exactly 16 bytes.
  static UniversalLabel fromString(std::string_view text);
  // 16 lower-case byte pairs joined by ".".
  std::string toString() const;
  bool isNull() const;
  // Equal, ignoring byte 7 (the registry version), as labels are compared.
  bool matchesIgnoringVersion(const UniversalLabel& other) const;
  friend bool operator==(const UniversalLabel&, const UniversalLabel&) = default;
  friend auto operator<=>(const UniversalLabel&, const UniversalLabel&) = default;
};
using UUID = UniversalLabel;

// A 32-byte extended or basic UMID.
struct UMID32 {
  std::array<std::uint8_t, 32> bytes{};

  // Encoding 0: eight groups of four bytes in lower-case hexadecimal joined
  // by ".".
  std::string toString(int encoding = 0) const;
  bool isNull() const;
  friend bool operator==(const UMID32&, const UMID32&) = default;
  friend auto operator<=>(const UMID32&, const UMID32&) = default;
};

struct Rational {
  std::int32_t numerator = 0;
  std::int32_t denominator = 1;
  friend bool operator==(const Rational&, const Rational&) = default;
};

struct ProductVersion {
  std::uint16_t major = 0, minor = 0, tertiary = 0, patch = 0, release = 0;
};

// A date and time as header metadata stores it.
struct TimeStamp {
  std::uint16_t year = 0;
  std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0, quarterMs = 0;
};

namespace Factories::TimeStamp {
// Now, in UTC.
Types::TimeStamp getCurrentDate();
}  // namespace Factories::TimeStamp

namespace Factories::UID {
// A basic UMID of SMPTE 330M: the label with the given material and number
// types, instance number 0, and a random material number.
UMID32 generateBasicUMID(int materialType, int numberType, int instanceType, int timeSnapVersion,
                         int instance);
}  // namespace Factories::UID

}  // namespace MXF::SDK::Types
