#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "messaging/core/SoHeap.h"

namespace ZqObjects {

// The library's 8-bit text: whatever bytes it is given, with no character set
// of its own (texts from or for UTF-16 are held as UTF-8). The buffer always
// ends in a NUL behind the text and grows in steps of 128 bytes.
class SoString : public SoHeap {
 public:
  static constexpr std::int32_t kStep = 128;

  SoString();
  // A negative length means up to the NUL; a missing text is the empty text.
  explicit SoString(const char* text, std::int32_t length = -1);
  explicit SoString(std::string_view text);
  // A copy with every byte lower-cased.
  static SoString Lowered(std::string_view text);
  // From UTF-16: a negative length means up to the first 0 unit (at most
  // 65536 units).
  static SoString FromUtf16(const char16_t* text, std::int32_t units);
  SoString(const SoString& other);
  SoString(SoString&& other) noexcept;
  SoString& operator=(const SoString& other);
  SoString& operator=(SoString&& other) noexcept;
  ~SoString() override;

  void assign(const char* text, std::int32_t length);
  void assign(const SoString& other) { assign(other.buffer_, other.length_); }
  void append(const char* text, std::int32_t length);
  void append(const SoString& other) { append(other.buffer_, other.length_); }
  void append(std::string_view text) { append(text.data(), static_cast<std::int32_t>(text.size())); }
  void append(char c) { append(&c, 1); }
  // "%lu" of the low 32 bits, as peers have always written numbers.
  void appendUnsigned(std::uint64_t value);
  void appendFloat(double value);  // "%.0f"

  // Byte-wise like strcmp; a missing text is the empty text.
  int compare(const char* text) const;
  int compare(const SoString& other) const;
  void truncate(std::int32_t n);
  // Writes at most `maxUnits` UTF-16 units, then a 0 unit when there is room;
  // answers the units written.
  std::int32_t toUtf16(char16_t* out, std::int32_t maxUnits) const;

  const char* c_str() const { return buffer_; }
  const char* data() const { return buffer_; }
  std::int32_t length() const { return length_; }
  std::int32_t capacity() const { return capacity_; }
  bool empty() const { return length_ == 0; }
  std::string_view view() const { return {buffer_, static_cast<std::size_t>(length_)}; }
  std::string str() const { return std::string(view()); }

  friend bool operator==(const SoString& a, const SoString& b) { return a.view() == b.view(); }
  friend bool operator==(const SoString& a, std::string_view b) { return a.view() == b; }

 private:
  static std::int32_t RoundedCapacity(std::int64_t n);
  void Reserve(std::int64_t needed, bool keep);

  char* buffer_ = nullptr;
  std::int32_t length_ = 0;
  std::int32_t capacity_ = 0;
};

}  // namespace ZqObjects
