/*
 * Moves texts and numbers between the library's UTF-8 side and the engine's UTF-16 values, without
 * any shared state. FromUtf8 decodes strictly but never fails: what it rejects comes out as U+FFFD
 * and decoding goes on. ToNumber sends string values through ToUtf8 and ScanNumber, so a version
 * text and a script value are read by the same number rules.
 */
#include "messaging/script/ScriptText.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace ZqObjects::ScriptText {

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t need = 0;
    char32_t c = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0 && b >= 0xC2) {
      c = b & 0x1F;
      need = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      need = 2;
    } else if ((b & 0xF8) == 0xF0 && b <= 0xF4) {
      c = b & 0x07;
      need = 3;
    } else {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    // The length check comes first so that a sequence cut off by the end of the text is refused
    // before its missing bytes are read: with E2 82 alone, 0 + 2 < 2 is false.
    bool ok = i + need < text.size() || need == 0;
    for (std::size_t j = 1; ok && j <= need; ++j) {
      const auto cont = static_cast<unsigned char>(text[i + j]);
      if ((cont & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (cont & 0x3F);
    }
    // Smallest value for each count of continuation bytes. It refuses overlong forms: E0 80 80
    // decodes to 0, which is below 0x800.
    const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (!ok || c < minimum[need] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(u'\uFFFD');
      // Only the lead byte is skipped, so a good character behind a broken one survives: E2 41
      // gives U+FFFD and then "A".
      ++i;
      continue;
    }
    i += need + 1;
    if (c >= 0x10000) {
      // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, which splits into D83D
      // and DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string ToUtf8(std::u16string_view text) { return ZqCore::ToUtf8(text); }

double ScanNumber(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end &&
         (text[begin] == ' ' || text[begin] == '\t' || text[begin] == '\n' || text[begin] == '\r'))
    ++begin;
  while (end > begin &&
         (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' || text[end - 1] == '\r'))
    --end;
  if (begin == end) return 0.0;
  const std::string trimmed(text.substr(begin, end - begin));
  char* stop = nullptr;
  const double value = std::strtod(trimmed.c_str(), &stop);
  // Only decimal texts count (strtod also reads hex, "inf" and "nan").
  for (const char c : trimmed)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return std::numeric_limits<double>::quiet_NaN();
  // The scan must use up the whole text: "1.2.3" stops at the second point and is NaN, not 1.2.
  if (stop == nullptr || *stop != '\0') return std::numeric_limits<double>::quiet_NaN();
  return value;
}

double ToNumber(const ZqCore::Variant& value) {
  switch (value.getType()) {
    case ZqCore::Variant::kNumber:
      return value.getDouble();
    case ZqCore::Variant::kBool:
      return value.getBool() ? 1.0 : 0.0;
    case ZqCore::Variant::kNull:
      return 0.0;
    case ZqCore::Variant::kString:
      return ScanNumber(ToUtf8(value.getString()));
    default:
      return std::numeric_limits<double>::quiet_NaN();
  }
}

std::string Text(const ZqCore::Variant& value) { return ToUtf8(value.toString()); }

std::string DoubleBackslashes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    out.push_back(c);
    if (c == '\\') out.push_back('\\');
  }
  return out;
}

}  // namespace ZqObjects::ScriptText
