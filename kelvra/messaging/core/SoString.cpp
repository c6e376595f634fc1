/*
 * Manages one owned byte buffer with an explicit length and a closing NUL. Assigning and appending
 * measure their input with TextLength() and get room from Reserve(), which replaces the buffer
 * when it is too small. Input that lies inside the string's own buffer takes a separate path,
 * because Reserve() would free the bytes before they are copied. The UTF-16 conversions go through
 * code points, and FromUtf16() counts the bytes in a first pass before it writes them in a second.
 */
#include "messaging/core/SoString.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace ZqObjects {

namespace {

// A null text counts as empty whatever length is given. A measured text must stay 128 below the
// 32-bit limit, so that rounding up its capacity cannot overflow.
std::int32_t TextLength(const char* text, std::int32_t length) {
  if (text == nullptr) return 0;
  if (length < 0) {
    const std::size_t n = std::strlen(text);
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - SoString::kStep))
      throw std::bad_alloc();
    return static_cast<std::int32_t>(n);
  }
  return length;
}

// Bytes of the UTF-8 form of one code point, in the long forms that the
// original 31-bit encoding allows.
int Utf8Size(std::uint32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp < 0x10000) return 3;
  if (cp < 0x200000) return 4;
  if (cp < 0x4000000) return 5;
  if (cp < 0x7FFFFFFF) return 6;
  return 3;  // written as U+FFFD
}

int PutUtf8(std::uint32_t cp, char* out) {
  // Utf8Size() counts 3 bytes for such a value, so the replacement must also take 3 or the counted
  // buffer would not fit.
  if (cp >= 0x7FFFFFFF) cp = 0xFFFD;
  const int n = Utf8Size(cp);
  if (n == 1) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  // Fills from the back, six bits a byte. For 0x20AC, n is 3: the last byte is 0xAC, the middle
  // one 0x82, and the 2 left over joins the lead 0xE0 as 0xE2.
  for (int i = n - 1; i > 0; --i) {
    out[i] = static_cast<char>(0x80 | (cp & 0x3F));
    cp >>= 6;
  }
  out[0] = static_cast<char>(kLead[n] | cp);
  return n;
}

}  // namespace

SoString::SoString() { Reserve(0, false); }

SoString::SoString(const char* text, std::int32_t length) {
  const std::int32_t n = TextLength(text, length);
  Reserve(n, false);
  assign(text, n);
}

SoString::SoString(std::string_view text) : SoString(text.data(), static_cast<std::int32_t>(text.size())) {}

SoString SoString::Lowered(std::string_view text) {
  SoString s(text);
  for (std::int32_t i = 0; i < s.length_; ++i)
    s.buffer_[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(s.buffer_[i])));
  return s;
}

SoString SoString::FromUtf16(const char16_t* text, std::int32_t units) {
  SoString s;
  if (text == nullptr || units == 0) return s;
  if (units < 0) {
    units = 0;
    while (units < 65536 && text[units] != 0) ++units;
  }
  auto codePoint = [&](std::int32_t& i) {
    std::uint32_t u = text[i++];
    // Joins a surrogate pair: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. A half
    // without its partner is kept as a code point of its own, and the test against units stops a
    // read past the end.
    if (u >= 0xD800 && u <= 0xDBFF && i < units && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
      u = 0x10000 + ((u - 0xD800) << 10) + (text[i++] - 0xDC00);
    return u;
  };
  // The sum is 64 bits wide so that Reserve() can refuse an oversized text before the length is
  // narrowed to 32 bits.
  std::int64_t bytes = 0;
  for (std::int32_t i = 0; i < units;) bytes += Utf8Size(codePoint(i));
  s.Reserve(bytes, false);
  char* out = s.buffer_;
  for (std::int32_t i = 0; i < units;) out += PutUtf8(codePoint(i), out);
  s.length_ = static_cast<std::int32_t>(bytes);
  s.buffer_[s.length_] = 0;
  return s;
}

SoString::SoString(const SoString& other) : SoHeap(other) {
  Reserve(other.length_, false);
  assign(other.buffer_, other.length_);
}

SoString::SoString(SoString&& other) noexcept
    : buffer_(other.buffer_), length_(other.length_), capacity_(other.capacity_) {
  // The source is left without a buffer, and c_str() on it answers null until it is assigned or
  // appended to again.
  other.buffer_ = nullptr;
  other.length_ = 0;
  other.capacity_ = 0;
}

SoString& SoString::operator=(const SoString& other) {
  if (this != &other) assign(other.buffer_, other.length_);
  return *this;
}

SoString& SoString::operator=(SoString&& other) noexcept {
  // Moving a string onto itself would otherwise delete the buffer it is about to take over.
  if (this != &other) {
    delete[] buffer_;
    buffer_ = other.buffer_;
    length_ = other.length_;
    capacity_ = other.capacity_;
    other.buffer_ = nullptr;
    other.length_ = 0;
    other.capacity_ = 0;
  }
  return *this;
}

SoString::~SoString() { delete[] buffer_; }

// The result is greater than n, which leaves room for the NUL: 127 gives 128, while 128 gives 256.
std::int32_t SoString::RoundedCapacity(std::int64_t n) {
  const std::int64_t rounded = (n + kStep) / kStep * kStep;
  if (rounded > std::numeric_limits<std::int32_t>::max()) throw std::bad_alloc();
  return static_cast<std::int32_t>(rounded);
}

// A buffer that is large enough is left untouched, old text included, even when keep is false.
// Otherwise the new buffer is allocated before anything changes, so a failed allocation leaves the
// string as it was.
void SoString::Reserve(std::int64_t needed, bool keep) {
  if (buffer_ != nullptr && needed < capacity_) return;
  const std::int32_t capacity = RoundedCapacity(needed);
  char* fresh = new char[static_cast<std::size_t>(capacity)];
  if (keep && buffer_ != nullptr) {
    std::memcpy(fresh, buffer_, static_cast<std::size_t>(length_) + 1);
  } else {
    fresh[0] = 0;
    length_ = 0;
  }
  delete[] buffer_;
  buffer_ = fresh;
  capacity_ = capacity;
}

void SoString::assign(const char* text, std::int32_t length) {
  const std::int32_t n = TextLength(text, length);
  if (text >= buffer_ && text < buffer_ + capacity_) {
    // A part of this very text: move it to the front, no new buffer needed.
    std::memmove(buffer_, text, static_cast<std::size_t>(n));
  } else {
    Reserve(n, false);
    if (n > 0) std::memcpy(buffer_, text, static_cast<std::size_t>(n));
  }
  length_ = n;
  buffer_[n] = 0;
}

void SoString::append(const char* text, std::int32_t length) {
  const std::int32_t n = TextLength(text, length);
  if (n == 0) return;
  // Added in 64 bits, since two valid lengths can exceed the 32-bit range together.
  if (static_cast<std::int64_t>(length_) + n >= std::numeric_limits<std::int32_t>::max() - kStep)
    throw std::bad_alloc();
  if (text >= buffer_ && text < buffer_ + capacity_) {
    const SoString copy(text, n);  // the buffer may move under it
    // The copy lies outside this buffer, so the inner call takes the ordinary path and does not
    // recurse again.
    append(copy.buffer_, n);
    return;
  }
  Reserve(static_cast<std::int64_t>(length_) + n, true);
  std::memcpy(buffer_ + length_, text, static_cast<std::size_t>(n));
  length_ += n;
  buffer_[length_] = 0;
}

void SoString::appendUnsigned(std::uint64_t value) {
  // Higher bits are dropped: 4294967297 is written as "1". The digits are filled in from the back,
  // and the loop runs at least once so that 0 gives "0".
  std::uint32_t v = static_cast<std::uint32_t>(value & 0xFFFFFFFFu);
  char digits[12];
  int n = sizeof digits;
  do {
    digits[--n] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  append(digits + n, static_cast<std::int32_t>(sizeof digits) - n);
}

void SoString::appendFloat(double value) {
  // The largest double has 309 digits before the point, so 400 bytes hold it with its sign and the
  // NUL.
  char digits[400];
  const int n = std::snprintf(digits, sizeof digits, "%.0f", value);
  append(digits, n);
}

// Stops at the first NUL in either text, whereas the overload below compares the full lengths, NUL
// bytes included.
int SoString::compare(const char* text) const { return std::strcmp(buffer_, text == nullptr ? "" : text); }

int SoString::compare(const SoString& other) const {
  const std::size_t n = static_cast<std::size_t>(std::min(length_, other.length_));
  const int c = std::memcmp(buffer_, other.buffer_, n);
  if (c != 0) return c;
  return length_ < other.length_ ? -1 : (length_ > other.length_ ? 1 : 0);
}

// A negative n, or one not below the length, changes nothing.
void SoString::truncate(std::int32_t n) {
  if (n >= 0 && n < length_) {
    length_ = n;
    buffer_[n] = 0;
  }
}

std::int32_t SoString::toUtf16(char16_t* out, std::int32_t maxUnits) const {
  if (out == nullptr || maxUnits <= 0) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(buffer_);
  const auto* end = p + length_;
  std::int32_t written = 0;
  while (p < end && written < maxUnits) {
    const unsigned lead = *p;
    int extra;
    std::uint32_t cp;
    if (lead < 0x80) {
      extra = 0;
      cp = lead;
    } else if (lead < 0xC0) {
      // A continuation byte with no lead before it becomes one U+FFFD, and -1 makes the code below
      // skip the reading of further bytes.
      extra = -1;
      cp = 0xFFFD;
    } else if (lead < 0xE0) {
      extra = 1;
      cp = lead & 0x1F;
    } else if (lead < 0xF0) {
      extra = 2;
      cp = lead & 0x0F;
    } else if (lead < 0xF8) {
      extra = 3;
      cp = lead & 0x07;
    } else if (lead < 0xFC) {
      extra = 4;
      cp = lead & 0x03;
    } else {
      extra = 5;
      cp = lead & 0x01;
    }
    ++p;
    if (extra > 0) {
      if (end - p < extra) break;  // cut off by the end of the text
      for (int i = 0; i < extra; ++i) cp = (cp << 6) | (*p++ & 0x3F);
    }
    // A zero code point ends the conversion, so text behind an embedded NUL is not written.
    if (cp == 0) break;
    // Surrogate pairs reach no further than 0x10FFFF.
    if (cp >= 0x110000) cp = 0xFFFD;
    if (cp >= 0x10000) {
      // A pair is not split: with room for one unit left, the output ends before it.
      if (written + 2 > maxUnits) break;
      cp -= 0x10000;
      out[written++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      out[written++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out[written++] = static_cast<char16_t>(cp);
    }
  }
  // When the output is full there is no closing 0, so callers must go by the returned count.
  if (written < maxUnits) out[written] = 0;
  return written;
}

}  // namespace ZqObjects
