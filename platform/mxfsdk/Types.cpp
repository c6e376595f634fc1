/*
 * Converts labels and UMIDs to and from text, compares them, and builds new UMIDs and time stamps.
 * Parsing is strict about the byte count and throws BadData, while the formatting functions accept
 * any value.
 */
#include "mxfsdk/Types.h"

#include <cstdio>
#include <ctime>
#include <random>

#include "mxfsdk/Exceptions.h"

namespace MXF::SDK::Types {

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Collects digits in pairs: `high` holds the first digit of a pair, or -1 between pairs. Dots and
// spaces are skipped wherever they stand, so "060e2b34" and "06.0e.2b.34" read the same.
UniversalLabel UniversalLabel::fromString(std::string_view text) {
  UniversalLabel label;
  std::size_t count = 0;
  int high = -1;
  for (const char c : text) {
    if (c == '.' || c == ' ') continue;
    const int v = HexValue(c);
    // The count is tested before the digit is used, so a 17th byte throws instead of being written
    // past the array.
    if (v < 0 || count >= 16) throw Exceptions::BadData("not a universal label: " + std::string(text));
    if (high < 0) {
      high = v;
    } else {
      label.bytes[count++] = static_cast<std::uint8_t>(high * 16 + v);
      high = -1;
    }
  }
  // Rejects text that is too short as well as a lone last digit, which would leave `high` set.
  if (count != 16 || high >= 0) throw Exceptions::BadData("not a universal label: " + std::string(text));
  return label;
}

std::string UniversalLabel::toString() const {
  std::string text;
  char pair[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    if (i != 0) text += '.';
    text += pair;
  }
  return text;
}

bool UniversalLabel::isNull() const {
  for (const auto b : bytes)
    if (b != 0) return false;
  return true;
}

// Use this rather than == where labels may differ in their version byte; index 7 is the eighth
// byte.
bool UniversalLabel::matchesIgnoringVersion(const UniversalLabel& other) const {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (i != 7 && bytes[i] != other.bytes[i]) return false;
  return true;
}

// 32 bytes give 64 digits and 7 dots, 71 characters in all. The encoding argument is not used.
std::string UMID32::toString(int) const {
  std::string text;
  char pair[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0 && i % 4 == 0) text += '.';
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

bool UMID32::isNull() const {
  for (const auto b : bytes)
    if (b != 0) return false;
  return true;
}

namespace Factories::UID {
UMID32 generateBasicUMID(int materialType, int numberType, int instanceType, int, int instance) {
  UMID32 umid;
  static constexpr std::uint8_t kLabel[10] = {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01};
  for (std::size_t i = 0; i < 10; ++i) umid.bytes[i] = kLabel[i];
  umid.bytes[10] = static_cast<std::uint8_t>(materialType);
  umid.bytes[11] = static_cast<std::uint8_t>((numberType << 4) | (instanceType & 0x0f));
  umid.bytes[12] = 0x13;  // length of the rest
  umid.bytes[13] = static_cast<std::uint8_t>((instance >> 16) & 0xff);
  umid.bytes[14] = static_cast<std::uint8_t>((instance >> 8) & 0xff);
  umid.bytes[15] = static_cast<std::uint8_t>(instance & 0xff);
  // The last 16 bytes come from the random device, so two calls with the same arguments give
  // different ids.
  std::random_device device;
  for (std::size_t i = 16; i < 32; ++i) umid.bytes[i] = static_cast<std::uint8_t>(device() & 0xff);
  return umid;
}
}  // namespace Factories::UID

namespace Factories::TimeStamp {
Types::TimeStamp getCurrentDate() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  ::gmtime_r(&now.tv_sec, &parts);
  Types::TimeStamp stamp;
  // tm counts years from 1900 and months from 0, hence the two additions.
  stamp.year = static_cast<std::uint16_t>(parts.tm_year + 1900);
  stamp.month = static_cast<std::uint8_t>(parts.tm_mon + 1);
  stamp.day = static_cast<std::uint8_t>(parts.tm_mday);
  stamp.hour = static_cast<std::uint8_t>(parts.tm_hour);
  stamp.minute = static_cast<std::uint8_t>(parts.tm_min);
  stamp.second = static_cast<std::uint8_t>(parts.tm_sec);
  // Counts steps of 4 ms: 999,999,999 ns gives 249, so the value always fits its byte.
  stamp.quarterMs = static_cast<std::uint8_t>(now.tv_nsec / 4000000);
  return stamp;
}
}  // namespace Factories::TimeStamp

}  // namespace MXF::SDK::Types
