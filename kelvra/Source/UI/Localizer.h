#pragma once

#include <string>
#include <string_view>

#include "Source/UI/Glosset/GlossetDictionary.h"
#include "model/Localize.h"
#include "yulcore/Localizer.h"

namespace kelvra::ui {

// The program's localizer: the texts of the UI locale's dictionary,
// "Dictionaries/kv_<locale>_gdictionary.dat" in the resources folder. A key
// the dictionary lacks shows its default text; a missing dictionary shows
// every default; a dictionary that cannot be read shows every key as
// written, which makes the failure visible.
class Localizer : public yulcore::config::Localizer {
 public:
  // Loads the dictionary of `uiLocale` ("en_US") when its file exists.
  explicit Localizer(const std::string& uiLocale);
  ~Localizer() override;

  yulcore::UTF16String Lookup(std::string_view key) override;
  // Loads a dictionary file into this localizer's dictionary; false when it
  // cannot be opened and read (the dictionary is then unchanged).
  virtual bool Load(const std::u16string& path);

  // The dictionary file of a locale.
  static std::u16string DictionaryPath(const std::string& uiLocale);

 private:
  orbek_private::GlossetDictionary dictionary_;
};

// Localize (the text of a localisation key from the process localizer) is
// declared in model/Localize.h, below the UI, so the clip model uses it too.

}  // namespace kelvra::ui
