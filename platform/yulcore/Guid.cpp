/*
 * Makes random GUIDs from one shared 64-bit engine, two consecutive draws for each, and writes
 * them as UTF-16 text.
 */
#include "yulcore/Guid.h"

#include <mutex>
#include <random>

namespace yulcore::utility {

Guid Guid::CreateUnique() {
  // One generator seeded from the system's entropy, shared under a lock.
  static std::mutex lock;
  static std::mt19937_64 engine{std::random_device{}() ^
                                (static_cast<std::uint64_t>(std::random_device{}()) << 32)};
  std::uint64_t a, b;
  {
    std::lock_guard<std::mutex> hold(lock);
    a = engine();
    b = engine();
  }
  com::GUID g;
  // With a = 0x1122334455667788 the fields are 0x11223344, 0x5566 and 0x4788; bits 12 to 15 of a
  // give way to the version.
  g.data1 = static_cast<std::uint32_t>(a >> 32);
  g.data2 = static_cast<std::uint16_t>(a >> 16);
  g.data3 = static_cast<std::uint16_t>((a & 0x0FFF) | 0x4000);  // version 4
  // The most significant byte of b goes first; the variant step then keeps the low six bits of
  // byte 0, so 0xFF becomes 0xBF.
  for (int i = 0; i < 8; ++i)
    g.data4[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(b >> (56 - 8 * i));
  g.data4[0] = static_cast<std::uint8_t>((g.data4[0] & 0x3F) | 0x80);  // variant 1
  return Guid(g);
}

UTF16String Guid::AsString() const { return utility::AsciiToUTF16(value_.ToString()); }

}  // namespace yulcore::utility
