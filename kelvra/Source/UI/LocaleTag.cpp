/*
 * Splits locale texts such as "sr_Latn_CS" into language, script and region and writes them back
 * in a long or a short form. Parse cuts the text into tokens, places them by length and order,
 * evens out the letter case and lets the region settle the script for some languages. The case has
 * to be settled first, because the later comparisons expect "zh" and "TW" exactly.
 */
#include "Source/UI/LocaleTag.h"

#include <cctype>
#include <vector>

namespace kelvra::ui {

namespace {

// The cast matters because std::isalnum is undefined for negative char values.
bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// The script some languages take from their region.
std::string DefaultScript(const LocaleTag& tag) {
  const std::string& l = tag.language;
  const std::string& r = tag.region;
  // A region listed here overrides a script that was written out: "zh-Hans-TW" ends up with Hant.
  if (l == "zh") {
    if (r == "CN" || r == "SG") return "Hans";
    if (r == "TW" || r == "HK" || r == "MO") return "Hant";
  } else if (l == "mn") {
    if (r == "CN") return "Mong";
    if (r == "SG") return "Cyrl";
  } else if (l == "pa") {
    if (r == "PK") return "Arab";
    if (r == "IN") return "Guru";
  } else if (l == "ha") {
    if (r == "GH" || r == "NE") return "Latn";
  }
  return tag.script;
}

}  // namespace

bool LocaleTag::IsScriptLanguage(std::string_view language) {
  for (const char* l : {"az", "bs", "ha", "iu", "sr", "tg", "uz"})
    if (language == l) return true;
  return false;
}

bool LocaleTag::Parse(std::string_view text) {
  *this = {};
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  // Runs one step past the end so that the last token is closed too. Empty text, a doubled
  // separator or a trailing one, as in "de-", fails.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && IsAlnum(text[i])) continue;
    // A separator: it must end a non-empty token.
    if (i == start) return false;
    tokens.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  // The state is the last part read: 1 language, 2 script, 3 region. "zh-TW" goes 0, 1, 3; nothing
  // may follow a region.
  int state = 0;
  LocaleTag tag;
  for (std::string_view token : tokens) {
    const std::size_t n = token.size();
    if (state == 0 && (n == 2 || n == 3)) {
      tag.language = token;
      state = 1;
    } else if (state == 1 && n == 4) {
      tag.script = token;
      state = 2;
    } else if ((state == 1 || state == 2) && (n == 2 || n == 3)) {
      tag.region = token;
      state = 3;
    } else {
      return false;
    }
  }
  for (char& c : tag.language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::size_t i = 0; i < tag.script.size(); ++i)
    tag.script[i] = static_cast<char>(i == 0 ? std::toupper(static_cast<unsigned char>(tag.script[i]))
                                             : std::tolower(static_cast<unsigned char>(tag.script[i])));
  for (char& c : tag.region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  tag.script = DefaultScript(tag);
  *this = std::move(tag);
  return true;
}

std::string LocaleTag::FullForm() const {
  std::string out = language;
  if (!script.empty() && (IsScriptLanguage(language) || (language == "zh" && region.empty())))
    out += "-" + script;
  if (!region.empty()) out += "-" + region;
  return out;
}

std::string LocaleTag::ShortForm() const {
  std::string out = language;
  if (!script.empty() && (IsScriptLanguage(language) || language == "zh")) out += "-" + script;
  return out;
}

}  // namespace kelvra::ui
