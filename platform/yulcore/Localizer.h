#pragma once

#include <memory>
#include <string_view>

#include "yulcore/Utf16.h"

namespace yulcore::config {

// The process localizer: turns a localisation key ("$$$/Area/Name=Default
// text") into the text the user sees. The application derives its own, which
// reads the dictionary of the UI language, and registers it with Set; until
// then this base answers every key with its default text.
class Localizer {
 public:
  virtual ~Localizer();

  // The UTF-16 text for `key`. The base returns the default text after "="
  // (UTF-8, "^n" a line break; "^1" .. "^9" stay for the caller), a key in
  // parentheses as the same key, and a string without "=" unchanged.
  virtual UTF16String Lookup(std::string_view key);

  // The registered localizer, or the base one when none is registered.
  // Shared, so a lookup on a worker thread keeps it alive across a Set.
  static std::shared_ptr<Localizer> Get();

  // Registers the process localizer; null restores the base one.
  static void Set(std::shared_ptr<Localizer> localizer);

  // The default-text answer of the base class, for derived localizers that
  // fall back to it.
  static UTF16String DefaultText(std::string_view key);
};

// Shorthand for Localizer::Get()->Lookup(key).
UTF16String Localize(std::string_view key);

}  // namespace yulcore::config
