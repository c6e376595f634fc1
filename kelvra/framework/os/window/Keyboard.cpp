/*
 * Sets up an empty keyboard state and maps a Qt locale to the input language code stored in it.
 */
#include "framework/os/window/Keyboard.h"

#include <QLocale>
#include <algorithm>

namespace qd::os {

Keyboard::Keyboard()
    : control(false),
      shift(false),
      alt(false),
      textLength(0),
      targetLength(0),
      cursor(0),
      inputLanguage(kOther),
      composing(false) {
  std::fill(std::begin(text), std::end(text), u'\0');
}

std::uint32_t Keyboard::LanguageOf(const QLocale& locale) {
  switch (locale.language()) {
    case QLocale::Japanese:
      return kJapanese;
    case QLocale::Korean:
      return kKorean;
    case QLocale::Chinese: {
      // An explicit script outranks the region: Simplified script with Hong Kong gives
      // kChineseSimplified. The territory decides only when the script is neither of the two, and
      // Chinese from any other territory counts as simplified.
      if (locale.script() == QLocale::TraditionalChineseScript) return kChineseTraditional;
      if (locale.script() == QLocale::SimplifiedChineseScript) return kChineseSimplified;
      QLocale::Territory t = locale.territory();
      bool traditional = t == QLocale::Taiwan || t == QLocale::HongKong || t == QLocale::Macao;
      return traditional ? kChineseTraditional : kChineseSimplified;
    }
    default:
      return kOther;
  }
}

}  // namespace qd::os
