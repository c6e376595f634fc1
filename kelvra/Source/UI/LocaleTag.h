#pragma once

#include <string>
#include <string_view>

namespace kelvra::ui {

// A language tag: language (2 or 3 lower-case letters), script (ISO 15924,
// "Latn") and region (2 or 3 upper-case letters or digits); any part may be
// empty, and a tag that failed to parse has all three empty.
struct LocaleTag {
  std::string language;
  std::string script;
  std::string region;

  // Reads "sr_Latn_CS", "zh-TW", "de" ...; a text that does not fit the
  // grammar (language, then script and/or region) clears the tag: false.
  bool Parse(std::string_view text);
  // Language, the script where it belongs to the language's identity (or
  // zh without region), the region: "sr-Latn-CS", "zh-CN", "zh-Hans", "de".
  std::string FullForm() const;
  // Language and, for script languages and zh, the script: "sr-Latn", "zh-Hant", "en".
  std::string ShortForm() const;

  // Languages whose script is part of their identity.
  static bool IsScriptLanguage(std::string_view language);
};

}  // namespace kelvra::ui
