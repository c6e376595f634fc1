/*
 * Turns strings and numbers into the little-endian bytes the registry stores and back, by
 * shifting, so the result does not depend on the machine's byte order; the readers answer nullopt
 * on a wrong type or, for numbers, a wrong length.
 */
#include "registry/Value.h"

namespace registry {

namespace {
std::string LittleEndian(std::uint64_t number, int bytes) {
  std::string data(static_cast<std::size_t>(bytes), '\0');
  for (int i = 0; i < bytes; ++i) data[static_cast<std::size_t>(i)] = static_cast<char>(number >> (8 * i));
  return data;
}
// Takes at most 8 bytes, as a larger shift would be undefined; the callers check for 4 or 8. The
// cast to uint8_t keeps a byte such as 0xff from being sign-extended where char is signed.
std::uint64_t FromLittleEndian(const std::string& data) {
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < data.size(); ++i)
    number |= std::uint64_t{static_cast<std::uint8_t>(data[i])} << (8 * i);
  return number;
}
}  // namespace

Value Value::String(std::u16string_view text) {
  Value v{kString, {}};
  // Room for the text and its zero: "en" becomes the six bytes 65 00 6e 00 00 00.
  v.data.reserve((text.size() + 1) * 2);
  for (char16_t c : text) {
    v.data += static_cast<char>(c & 0xFF);
    v.data += static_cast<char>(c >> 8);
  }
  v.data.append(2, '\0');
  return v;
}

Value Value::Dword(std::uint32_t number) { return {kDword, LittleEndian(number, 4)}; }
Value Value::Qword(std::uint64_t number) { return {kQword, LittleEndian(number, 8)}; }
Value Value::Binary(std::string_view bytes) { return {kBinary, std::string(bytes)}; }

std::optional<std::u16string> Value::AsString() const {
  if (type != kString && type != kExpandString) return std::nullopt;
  // An odd last byte is dropped: 5 bytes give 2 units. Empty data gives an empty text, not
  // nullopt.
  std::u16string text(data.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(static_cast<std::uint8_t>(data[2 * i]) |
                                    static_cast<std::uint8_t>(data[2 * i + 1]) << 8);
  // Everything from the first zero on is not part of the text.
  if (const auto zero = text.find(u'\0'); zero != std::u16string::npos) text.resize(zero);
  return text;
}

std::optional<std::uint32_t> Value::AsDword() const {
  if (type != kDword || data.size() != 4) return std::nullopt;
  return static_cast<std::uint32_t>(FromLittleEndian(data));
}

std::optional<std::uint64_t> Value::AsQword() const {
  if (type != kQword || data.size() != 8) return std::nullopt;
  return FromLittleEndian(data);
}

}  // namespace registry
