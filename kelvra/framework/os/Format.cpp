/*
 * Formats printf-like texts for narrow and 16-bit output with one engine, a template on the output
 * width. The public functions hand it the arguments and a callback; Run parses the format, takes
 * the arguments in order and sends characters through Sink, which ends the run once the callback
 * refuses one. Lay decides padding and cutting for numbers, texts and floating values alike. The
 * number-to-text helpers also serve the QD functions at the end, which do not use the engine.
 */
#include "framework/os/Format.h"

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string_view>

namespace {

constexpr int kScratch = 256;

template <typename Char>
Char* UnsignedToText(std::uint64_t magnitude, bool negative, Char* buffer, int base) {
  if (base < 2 || base > 36) {
    buffer[0] = 0;
    return buffer;
  }
  // Digits come out lowest first and are reversed below. Base 2 needs the most room, 64 digits for
  // a 64-bit value. The loop body runs at least once, so 0 prints as "0".
  Char digits[66];
  int n = 0;
  do {
    int d = static_cast<int>(magnitude % static_cast<unsigned>(base));
    digits[n++] = static_cast<Char>(d < 10 ? '0' + d : 'A' + d - 10);
    magnitude /= static_cast<unsigned>(base);
  } while (magnitude != 0);
  Char* out = buffer;
  if (negative) *out++ = '-';
  while (n > 0) *out++ = digits[--n];
  *out = 0;
  return buffer;
}

template <typename Char>
Char* Int32ToText(std::int32_t value, Char* buffer, int base) {
  if (base == 10 && value < 0) {
    // Negating as unsigned also works for the lowest value: 0 minus 0x80000000 is 0x80000000,
    // printed as 2147483648 behind the sign.
    return UnsignedToText<Char>(0u - static_cast<std::uint32_t>(value), true, buffer, base);
  }
  // The cast to 32 bits comes before the widening, so -1 in base 16 gives FFFFFFFF and not sixteen
  // digits.
  return UnsignedToText<Char>(static_cast<std::uint32_t>(value), false, buffer, base);
}

template <typename Char>
Char* Int64ToText(std::int64_t value, Char* buffer, int base) {
  if (base == 10 && value < 0) {
    return UnsignedToText<Char>(0ull - static_cast<std::uint64_t>(value), true, buffer, base);
  }
  return UnsignedToText<Char>(static_cast<std::uint64_t>(value), false, buffer, base);
}

// Counts successful callbacks and remembers a refusal.
struct Sink {
  qd::os::FormatCallback callback;
  void* context;
  std::int32_t count = 0;
  bool stopped = false;

  bool Put(std::int32_t c) {
    if (stopped) return false;
    // A refusal sticks: later calls return false without reaching the callback, and the refused
    // character is not counted.
    if (callback(c, context) < 0) {
      stopped = true;
      return false;
    }
    ++count;
    return true;
  }

  // A 16-bit character into narrow output, in the 7-bit group encoding.
  bool PutGroupEncoded(std::uint32_t c) {
    // U+20AC goes out as AC 41: the low 7 bits, 2C, with the top bit set, then the rest, 41. After
    // a shift the last byte is at least 1, so it cannot be taken for a terminator.
    while (c > 0x7F) {
      if (!Put(static_cast<std::int32_t>((c & 0x7F) | 0x80))) return false;
      c >>= 7;
    }
    return Put(static_cast<std::int32_t>(c));
  }
};

// Number of characters in narrow text: a run of top-bit bytes and the byte
// after it count as one.
std::size_t NarrowCharLength(const unsigned char* s, std::size_t* bytes) {
  std::size_t i = 0;
  while (s[i] & 0x80) ++i;
  // A run cut off by the terminator ends before it, so the caller does not step past the end of
  // the text. Callers stop before the terminator themselves, as an empty text would give a length
  // of 1.
  if (s[i] != 0 || i == 0) ++i;
  *bytes = i;
  return 1;
}

std::size_t CountNarrowChars(const char* text) {
  auto* s = reinterpret_cast<const unsigned char*>(text);
  std::size_t chars = 0;
  while (*s) {
    std::size_t bytes;
    NarrowCharLength(s, &bytes);
    s += bytes;
    ++chars;
  }
  return chars;
}

std::size_t CountWideChars(const char16_t* text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  return n;
}

template <bool kWideOut>
class Engine {
 public:
  using Char = std::conditional_t<kWideOut, char16_t, char>;

  Engine(qd::os::FormatCallback callback, void* context) : sink_{callback, context} {}

  std::int32_t Run(const Char* format, va_list args) {
    // Reading from a copy leaves the caller's list where it was, and ending that list stays the
    // caller's task.
    va_list ap;
    va_copy(ap, args);
    const Char* p = format;
    while (*p && !sink_.stopped) {
      if (*p != '%') {
        // Format characters pass through as they are (bytes in the narrow engine).
        if constexpr (kWideOut) {
          sink_.Put(static_cast<std::uint16_t>(*p++));
        } else {
          // The cast keeps bytes above 0x7F positive; the buffer callbacks return the character
          // itself, and a negative one would look like a refusal.
          sink_.Put(static_cast<unsigned char>(*p++));
        }
        continue;
      }
      ++p;
      if (*p == '%') {
        sink_.Put('%');
        ++p;
        continue;
      }
      bool left = false;
      bool zero = false;
      // The flags are read in a fixed order, "-" and then "0". In "%0-5d" the "-" is therefore
      // taken as an unknown letter and "5d" prints as plain text.
      if (*p == '-') {
        left = true;
        ++p;
      }
      if (*p == '0') {
        zero = true;
        ++p;
      }
      int width = 0;
      if (*p == '*') {
        // Star arguments come before the value in the argument list, the width first and then the
        // precision.
        width = va_arg(ap, int);
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
      }
      int precision = 0;
      if (*p == '.') {
        ++p;
        if (*p == '*') {
          precision = va_arg(ap, int);
          ++p;
        } else {
          while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
        }
      }
      bool wide64 = false;
      if (*p == 'l') {
        ++p;
        if (*p == 'l') {
          wide64 = true;
          ++p;
        }
      } else if (*p == 'I' && p[1] == '6' && p[2] == '4') {
        wide64 = true;
        p += 3;
      }
      if (!*p) break;  // a '%' that ends the format ends the output
      Char letter = *p++;
      // For numbers a precision matters only by not being 0: "%4.2d" with 5 is filled up to the
      // width and gives "0005".
      Char pad = (precision != 0 || zero) ? '0' : ' ';
      switch (letter) {
        case 'c':
        case 'C': {
          auto c = static_cast<std::uint16_t>(va_arg(ap, int));
          // Control characters print as a space, which also keeps a 0 from ending the text early.
          if (c < 0x20) c = ' ';
          if constexpr (kWideOut) {
            sink_.Put(c);
          } else {
            sink_.PutGroupEncoded(c);
          }
          break;
        }
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X': {
          int base = (letter == 'x' || letter == 'X') ? 16 : 10;
          char digits[kScratch];
          if (wide64) {
            Int64ToText<char>(va_arg(ap, long long), digits, base);
          } else {
            Int32ToText<char>(va_arg(ap, int), digits, base);
          }
          PrintNumber(digits, width, pad, left);
          break;
        }
        case 'p':
        case 'P': {
          // Pointers are pointer-sized on this platform; all their bits print.
          char digits[kScratch];
          Int64ToText<char>(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(va_arg(ap, void*))),
                            digits, 16);
          PrintNumber(digits, width, pad, left);
          break;
        }
        case 'e':
        case 'f':
        case 'g':
          PrintFloating(static_cast<char>(letter), va_arg(ap, double), width, precision, left);
          break;
        case 's':
        case 'S': {
          // "s" takes text of the engine's own character size and "S" the other one, so the same
          // letter expects a different pointer type in the two engines.
          bool ownWidth = letter == 's';
          bool narrowText = kWideOut ? !ownWidth : ownWidth;
          if (narrowText) {
            PrintNarrowText(va_arg(ap, const char*), width, precision, left);
          } else {
            PrintWideText(va_arg(ap, const char16_t*), width, precision, left);
          }
          break;
        }
        default:
          break;  // unknown letter: nothing printed, no argument taken
      }
    }
    va_end(ap);
    return sink_.count;
  }

 private:
  struct Layout {
    std::size_t len;       // characters printed from the text
    std::size_t leading;   // padding characters before it
    std::size_t trailing;  // spaces after it
  };

  // The width is the maximum too; padding before the text up to the minimum
  // length unless left-justified; spaces after it up to the width.
  static Layout Lay(std::size_t length, int width, std::size_t minimum, bool left) {
    Layout l{};
    l.len = length;
    // "%6.4s" with "ab" has length 2 and minimum 4, so 2 spaces go before it and 2 more after it
    // to reach 6. The width cuts the text but not the leading padding, so a larger minimum wins
    // over it.
    if (width > 0 && l.len > static_cast<std::size_t>(width)) l.len = static_cast<std::size_t>(width);
    if (l.len < minimum && !left) l.leading = minimum - l.len;
    std::size_t printed = l.leading + l.len;
    if (width > 0 && static_cast<std::size_t>(width) > printed)
      l.trailing = static_cast<std::size_t>(width) - printed;
    return l;
  }

  void Repeat(std::int32_t c, std::size_t n) {
    for (std::size_t i = 0; i < n && sink_.Put(c); ++i) {
    }
  }

  void PrintNumber(const char* digits, int width, Char pad, bool left) {
    // Passing the width as the minimum is what right-aligns numbers: 42 in "%5d" gets 3 leading
    // characters, while with "-" it gets 3 trailing spaces instead.
    Layout l = Lay(std::strlen(digits), width, width > 0 ? static_cast<std::size_t>(width) : 0, left);
    Repeat(pad, l.leading);
    for (std::size_t i = 0; i < l.len && sink_.Put(static_cast<unsigned char>(digits[i])); ++i) {
    }
    Repeat(' ', l.trailing);
  }

  void PrintFloating(char letter, double value, int width, int precision, bool left) {
    char templ[8];
    // A precision of 0 counts as not given, so snprintf uses its default of six.
    if (width != 0 && precision != 0) {
      std::strcpy(templ, "%*.*e");
    } else if (width != 0) {
      std::strcpy(templ, "%*e");
    } else if (precision != 0) {
      std::strcpy(templ, "%.*e");
    } else {
      std::strcpy(templ, "%e");
    }
    templ[std::strlen(templ) - 1] = letter;
    // The scratch text holds 255 characters; longer results are cut there.
    char text[kScratch];
    if (width != 0 && precision != 0) {
      std::snprintf(text, sizeof text, templ, width, precision, value);
    } else if (width != 0) {
      std::snprintf(text, sizeof text, templ, width, value);
    } else if (precision != 0) {
      std::snprintf(text, sizeof text, templ, precision, value);
    } else {
      std::snprintf(text, sizeof text, templ, value);
    }
    const char* start = text;
    int fieldWidth = 0;
    // snprintf pads on the left, so for left alignment those spaces are skipped and added again
    // behind: "%-6.1f" with 1.5 prints 3 characters and 3 trailing spaces. Without "-" the field
    // width stays 0, so a long number is not cut to the width.
    if (left) {
      fieldWidth = static_cast<int>(std::strlen(text));
      while (*start == ' ') ++start;
    }
    Layout l = Lay(std::strlen(start), fieldWidth, static_cast<std::size_t>(fieldWidth), left);
    Repeat(' ', l.leading);
    for (std::size_t i = 0; i < l.len && sink_.Put(static_cast<unsigned char>(start[i])); ++i) {
    }
    Repeat(' ', l.trailing);
  }

  void PrintNarrowText(const char* text, int width, int precision, bool left) {
    if (!text) text = "null";
    Layout l =
        Lay(CountNarrowChars(text), width, static_cast<std::size_t>(precision > 0 ? precision : 0), left);
    Repeat(' ', l.leading);
    auto* s = reinterpret_cast<const unsigned char*>(text);
    // The length counts characters, not bytes, so cutting at the width does not split a group.
    for (std::size_t i = 0; i < l.len && !sink_.stopped; ++i) {
      std::size_t bytes;
      NarrowCharLength(s, &bytes);
      if constexpr (kWideOut) {
        // Back from the group encoding to one 16-bit unit.
        std::uint32_t c = 0;
        // Groups are stored lowest first, so they are joined from the last byte back: AC 41 gives
        // 0x41 shifted by 7 plus 0x2C, which is 0x20AC.
        for (std::size_t b = bytes; b-- > 0;) c = (c << 7) | (s[b] & 0x7F);
        sink_.Put(static_cast<std::int32_t>(c & 0xFFFF));
      } else {
        for (std::size_t b = 0; b < bytes && sink_.Put(s[b]); ++b) {
        }
      }
      s += bytes;
    }
    Repeat(' ', l.trailing);
  }

  void PrintWideText(const char16_t* text, int width, int precision, bool left) {
    if (!text) text = u"null";
    Layout l =
        Lay(CountWideChars(text), width, static_cast<std::size_t>(precision > 0 ? precision : 0), left);
    Repeat(' ', l.leading);
    for (std::size_t i = 0; i < l.len && !sink_.stopped; ++i) {
      if constexpr (kWideOut) {
        sink_.Put(text[i]);
      } else {
        sink_.PutGroupEncoded(text[i]);
      }
    }
    Repeat(' ', l.trailing);
  }

  Sink sink_;
};

struct ByteBuffer {
  char* at;
  std::uint32_t left;
};

struct WideBuffer {
  char16_t* at;
  std::uint32_t left;
};

std::int32_t PutByte(std::int32_t c, void* context) {
  auto* b = static_cast<ByteBuffer*>(context);
  // With a size of 4, "abcdef" stores "abc"; at "d" one place is left, the call refuses and the
  // run ends with a count of 3.
  if (b->left <= 1) return -1;  // the last byte is the terminator's
  *b->at++ = static_cast<char>(c);
  --b->left;
  return c;
}

std::int32_t PutUnit(std::int32_t c, void* context) {
  auto* b = static_cast<WideBuffer*>(context);
  if (b->left <= 1) return -1;
  *b->at++ = static_cast<char16_t>(c);
  --b->left;
  return c;
}

std::int32_t PutStdout(std::int32_t c, void*) { return std::fputc(c & 0xFF, stdout) == EOF ? -1 : c; }

}  // namespace

namespace qd::os {

std::int32_t FormatEngine(const char* format, va_list args, FormatCallback callback, void* context) {
  if (!format) return 0;
  return Engine<false>(callback, context).Run(format, args);
}

std::int32_t FormatEngineWide(const char16_t* format, va_list args, FormatCallback callback, void* context) {
  if (!format) return 0;
  return Engine<true>(callback, context).Run(format, args);
}

std::int32_t Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::int32_t n = FormatEngine(format, args, &PutStdout, nullptr);
  va_end(args);
  return n;
}

std::int32_t FormatStringV(char* buffer, std::uint32_t size, const char* format, va_list args) {
  if (!buffer || size == 0) return 0;
  // The callback moves the pointer along, so the terminator lands right after the last stored
  // character. A null format leaves an empty text.
  ByteBuffer b{buffer, size};
  std::int32_t n = FormatEngine(format, args, &PutByte, &b);
  *b.at = 0;
  return n;
}

std::int32_t FormatString(char* buffer, std::uint32_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::int32_t n = FormatStringV(buffer, size, format, args);
  va_end(args);
  return n;
}

std::int32_t FormatWideString(char16_t* buffer, std::uint32_t size, const char16_t* format, ...) {
  if (!buffer || size == 0) return 0;
  va_list args;
  va_start(args, format);
  WideBuffer b{buffer, size};
  std::int32_t n = FormatEngineWide(format, args, &PutUnit, &b);
  va_end(args);
  *b.at = 0;
  return n;
}

}  // namespace qd::os

std::size_t QDWcsLen(const char16_t* text) { return CountWideChars(text); }

int QDWcsCmp(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    // The terminator is the lowest unit, so a text that begins another one sorts before it.
    if (*a != *b) return static_cast<std::uint16_t>(*a) < static_cast<std::uint16_t>(*b) ? -1 : 1;
    if (*a == 0) return 0;
  }
}

// The answer depends on the C library's current locale.
bool QDIsWSpace(char16_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }
bool QDIsWXDigit(char16_t c) { return std::iswxdigit(static_cast<wint_t>(c)) != 0; }

char* QDItoA(std::int32_t value, char* buffer, int base) { return Int32ToText(value, buffer, base); }
char* QDI64toA(std::int64_t value, char* buffer, int base) { return Int64ToText(value, buffer, base); }
char16_t* QDItoW(std::int32_t value, char16_t* buffer, int base) { return Int32ToText(value, buffer, base); }
char16_t* QDI64toW(std::int64_t value, char16_t* buffer, int base) {
  return Int64ToText(value, buffer, base);
}

std::int64_t QDWtoI64(const char16_t* text) {
  bool negative = *text == '-';
  if (negative) ++text;
  std::uint64_t value = 0;  // wraps like the original arithmetic, without undefined overflow
  // "12" gives 1 and then 10 + 2, while "1a" gives 10 + 49 = 59. An empty text gives 0, and the
  // sign is applied at the end.
  for (; *text; ++text)
    value = value * 10 + static_cast<std::uint64_t>(static_cast<std::int64_t>(*text) - '0');
  return static_cast<std::int64_t>(negative ? 0 - value : value);
}
