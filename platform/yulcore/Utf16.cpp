/*
 * Converts text between UTF-16, UTF-8 and Latin-1. Each direction goes through single code points:
 * DecodeUTF8 feeds EncodeUTF16, and NextCodePoint feeds EncodeUTF8, with shortcuts for ASCII.
 * Malformed UTF-8 becomes U+FFFD, while unpaired surrogates are replaced or kept as the caller of
 * ToUTF8 chooses.
 */
#include "yulcore/Utf16.h"

#include <cstdint>

namespace yulcore {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

// Needs `i` below text.size() and moves it by one unit, or by two for a pair. An unpaired
// surrogate is returned as it is, so callers have to check for it.
char32_t NextCodePoint(std::u16string_view text, std::size_t& i) {
  const char16_t unit = text[i++];
  if (IsHighSurrogate(unit) && i < text.size() && IsLowSurrogate(text[i]))
    return CombineSurrogates(unit, text[i++]);
  return unit;
}

// `out` needs room for two units and `c` must not exceed U+10FFFF. U+1F600 less 0x10000 is 0xF600,
// whose upper bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00.
std::size_t EncodeUTF16(char32_t c, char16_t* out) {
  if (c < 0x10000) {
    out[0] = static_cast<char16_t>(c);
    return 1;
  }
  c -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (c >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  return 2;
}

// `out` needs room for four bytes. U+20AC takes the three-byte branch and becomes E2 82 AC.
std::size_t EncodeUTF8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

namespace {

// Reads the UTF-8 sequence at `in[i]` into `c` and moves `i` past it. False
// for a sequence that is not well formed (a stray or truncated byte, an
// overlong form, a surrogate, past U+10FFFF): `i` then moves past the broken
// lead byte and what continuation bytes it had.
bool DecodeUTF8(std::string_view in, std::size_t& i, char32_t& c) {
  const auto b = static_cast<std::uint8_t>(in[i]);
  int extra;
  char32_t minimum;
  if (b < 0x80) {
    c = b;
    ++i;
    return true;
  } else if ((b & 0xE0) == 0xC0) {
    // The minimum is the smallest value that needs this length, which exposes overlong forms: C0
    // 80 decodes to 0, below 0x80, and is refused.
    extra = 1, c = b & 0x1F, minimum = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2, c = b & 0x0F, minimum = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3, c = b & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return false;
  }
  std::size_t j = i + 1;
  for (; j < in.size() && j <= i + extra; ++j) {
    auto cb = static_cast<std::uint8_t>(in[j]);
    // The byte that breaks the sequence is not consumed, so it is read next as a lead byte: E2 82
    // 41 gives one U+FFFD and then "A".
    if ((cb & 0xC0) != 0x80) break;
    c = (c << 6) | (cb & 0x3F);
  }
  const bool whole = j == i + 1 + extra;
  i = j;
  return whole && c >= minimum && c <= 0x10FFFF && !IsHighSurrogate(c) && !IsLowSurrogate(c);
}

}  // namespace

UTF16String ToUTF16(std::string_view in) {
  UTF16String out;
  // Enough for any input, as no sequence yields more units than it has bytes; four bytes make two
  // units.
  out.reserve(in.size());
  std::size_t i = 0;
  char16_t units[2];
  while (i < in.size()) {
    // Most text is ASCII: a byte a unit, without the decoder.
    if (const auto b = static_cast<std::uint8_t>(in[i]); b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    char32_t c;
    // EncodeUTF16 fills `units` while the arguments are evaluated, so they are ready when append
    // copies them.
    if (DecodeUTF8(in, i, c))
      out.append(units, EncodeUTF16(c, units));
    else
      out.push_back(kReplacement);
  }
  return out;
}

bool IsValidUTF8(std::string_view text) {
  std::size_t i = 0;
  char32_t c;
  while (i < text.size())
    if (!DecodeUTF8(text, i, c)) return false;
  return true;
}

std::string ToUTF8(std::u16string_view in, UnpairedSurrogates unpaired) {
  std::string out;
  out.reserve(in.size());
  char bytes[4];
  for (std::size_t i = 0; i < in.size();) {
    // A run of ASCII, most of any text here, goes across a unit at a time.
    std::size_t end = i;
    while (end < in.size() && in[end] < 0x80) ++end;
    if (end > i) {
      const std::size_t at = out.size();
      out.resize(at + (end - i));
      for (std::size_t k = i; k < end; ++k) out[at + (k - i)] = static_cast<char>(in[k]);
      i = end;
      continue;
    }
    char32_t c = NextCodePoint(in, i);
    // A surrogate that is kept is encoded as three bytes, such as ED A0 80 for 0xD800, which
    // DecodeUTF8 refuses on the way back.
    if (unpaired == UnpairedSurrogates::kReplace && (IsHighSurrogate(c) || IsLowSurrogate(c)))
      c = kReplacement;
    out.append(bytes, EncodeUTF8(c, bytes));
  }
  return out;
}

UTF16String utility::AsciiToUTF16(std::string_view text) { return ToUTF16(text); }

UTF16String utility::Latin1ToUTF16(std::string_view text) {
  UTF16String out;
  out.reserve(text.size());
  // Latin-1 bytes equal their code points. The loop variable is unsigned because a signed 0xE9
  // would widen to 0xFFE9.
  for (unsigned char c : text) out.push_back(c);
  return out;
}

UTF16String utility::UTF8OrLatin1ToUTF16(std::string_view text) {
  // The whole text is judged at once: one malformed sequence makes every byte Latin-1. C3 A9 is
  // read as "é", and so is a lone E9.
  return IsValidUTF8(text) ? ToUTF16(text) : Latin1ToUTF16(text);
}

std::string utility::UTF16ToLatin1(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  // Keeps the low byte of each unit, so only units up to 0xFF come through unchanged.
  for (char16_t unit : text) out.push_back(static_cast<char>(unit & 0xFF));
  return out;
}

}  // namespace yulcore
