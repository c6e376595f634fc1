#pragma once

#include <cstdint>

class QLocale;

namespace qd::os {

// The keyboard state a window hands to its key and composition calls.
class Keyboard {
 public:
  // Input languages of East Asian input methods.
  enum Language : std::uint32_t {
    kOther = 0,
    kChineseTraditional = 1,
    kJapanese = 2,
    kKorean = 3,
    kChineseSimplified = 4
  };

  Keyboard();
  virtual ~Keyboard() = default;

  // The input language of a keyboard locale (Chinese by script or region:
  // Taiwan, Hong Kong and Macao are traditional).
  static std::uint32_t LanguageOf(const QLocale& locale);

  bool control;
  bool shift;
  bool alt;
  // For a key, the first unit holds the key code; for a composition, the
  // composition or result string (not terminated).
  char16_t text[256];
  std::uint32_t textLength;
  // Chinese input methods: the length of the clause being converted at the
  // cursor; 0 otherwise.
  std::uint32_t targetLength;
  std::uint32_t cursor;
  std::uint32_t inputLanguage;
  bool composing;
};

}  // namespace qd::os
