#pragma once

#include <string>

namespace yulcore {

// The core library's process locale: the language and region the process
// works in, set once at start-up from the program's UI locale. Callers that
// depend on the language (dictionaries, key maps, reports) read its name.
class Locale {
 public:
  // Sets the process locale from a locale name ("de_DE", "en-us", "fr").
  // The language is kept in lower case and the region in upper case,
  // joined by "_". An empty name or one that is not a language (two or
  // three letters) with an optional region (two or three letters or
  // digits) leaves "en_US".
  static void Initialize(const std::string& name);
  // The process locale's name; "en_US" until Initialize sets another.
  static std::string GetName();
  // The language part of the name ("de" for "de_DE").
  static std::string GetLanguage();
  // The region part of the name, empty when the name has none.
  static std::string GetRegion();
};

}  // namespace yulcore
