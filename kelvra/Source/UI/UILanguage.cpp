/*
 * Ranks the offered UI locales against the user's language preferences and picks the one to start
 * with. The preferences arrive as one text, from the registry when it holds a value there and from
 * the environment otherwise. That text is split into tags, and each tag in turn pulls its matching
 * offered entries forward, behind those already placed. The number of placed entries tells a real
 * match from none, and the fallback to "en_US" rests on it.
 */
#include "Source/UI/UILanguage.h"

#include <cctype>
#include <cstdlib>

#include "Source/UI/InstalledLocaleTable.h"
#include "Source/UI/LocaleTag.h"
#include "registry/WinReg.h"

namespace kelvra::ui {

namespace {

// A byte that is not alphanumeric, "_" or "-" ends a tag, so ";", ":" and spaces all separate, and
// a run of them yields no empty tag.
std::vector<std::string> SplitTags(const std::string& list) {
  std::vector<std::string> tags;
  std::string tag;
  for (char c : list) {
    // The cast matters for bytes above 127: a negative char passed to isalnum is undefined
    // behaviour.
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-') {
      tag += c;
    } else if (!tag.empty()) {
      tags.push_back(std::move(tag));
      tag.clear();
    }
  }
  if (!tag.empty()) tags.push_back(std::move(tag));
  return tags;
}

std::string RegistryPreference() {
  using namespace registry;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Vostrel\\VLCID", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return {};
  std::string value;
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, "MK8LangPref", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      type == REG_SZ && size > 0) {
    value.resize(size);
    if (RegQueryValueExA(key, "MK8LangPref", nullptr, &type, reinterpret_cast<std::uint8_t*>(value.data()),
                         &size) != ERROR_SUCCESS)
      value.clear();
    // The registry size counts a stored terminator, so "de_DE" can arrive as 6 characters; the cut
    // at the first null brings it back to 5.
    value.resize(value.find('\0') == std::string::npos ? value.size() : value.find('\0'));
  }
  RegCloseKey(key);
  return value;
}

// A POSIX locale name as a tag: "de_AT.UTF-8@euro" -> "de_AT"; "C" and
// "POSIX" name no language.
std::string LocaleNameTag(const char* name) {
  if (name == nullptr) return {};
  std::string text(name);
  text = text.substr(0, text.find_first_of(".@"));
  return text == "C" || text == "POSIX" ? std::string() : text;
}

// Moves the first offered entry from `from` on whose tag satisfies `match`
// to `at`; true when one moved.
template <class Match>
bool MoveFirst(std::vector<std::string>& offered, std::size_t& at, Match match) {
  // The search starts at `at`, so entries placed for an earlier preference are not moved again.
  // With `at` 0 and a match on the second of en, de, es, the result is de, en, es with `at` 1: the
  // skipped entries keep their order.
  for (std::size_t i = at; i < offered.size(); ++i) {
    LocaleTag tag;
    tag.Parse(offered[i]);
    if (!match(tag)) continue;
    std::string moved = std::move(offered[i]);
    offered.erase(offered.begin() + static_cast<std::ptrdiff_t>(i));
    offered.insert(offered.begin() + static_cast<std::ptrdiff_t>(at), std::move(moved));
    ++at;
    return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> OfferedUILocales() {
  return {"en_US", "de_DE", "es_ES", "fr_FR", "it_IT", "ja_JP", "ko_KR"};
}

std::string GetUILanguagePreferences() {
  if (std::string value = RegistryPreference(); !value.empty()) return value;
  std::string list;
  // Dropping empty tags keeps an unset variable or "C" from leaving a stray separator.
  auto add = [&](const std::string& tag) {
    if (tag.empty()) return;
    if (!list.empty()) list += ';';
    list += tag;
  };
  if (const char* language = std::getenv("LANGUAGE"))
    for (const std::string& tag : SplitTags(std::string(language))) add(LocaleNameTag(tag.c_str()));
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) add(LocaleNameTag(std::getenv(variable)));
  return list;
}

int OrderUILanguages(std::vector<std::string>& offered, const std::string& preferences) {
  std::size_t at = 0;
  for (const std::string& text : SplitTags(preferences)) {
    LocaleTag preferred;
    preferred.Parse(text);
    if (preferred.language.empty()) continue;  // matches nothing
    const std::string full = preferred.FullForm();
    const std::string shortForm = preferred.ShortForm();
    // The passes go from narrow to broad: the same full form, the bare short form, the primary
    // locale for that short form, then all that share the short form. Each hit advances `at`, so a
    // narrower match ranks ahead of a broader one.
    MoveFirst(offered, at, [&](const LocaleTag& t) { return t.FullForm() == full; });
    MoveFirst(offered, at, [&](const LocaleTag& t) { return t.FullForm() == shortForm; });
    if (const std::string primary = InstalledLocaleTable::Get().PrimaryLocale(shortForm); !primary.empty())
      MoveFirst(offered, at, [&](const LocaleTag& t) { return t.FullForm() == primary; });
    // Ends because each hit advances `at` towards the end of the list.
    while (MoveFirst(offered, at, [&](const LocaleTag& t) { return t.ShortForm() == shortForm; })) {
    }
  }
  return static_cast<int>(at);
}

int OrderUILanguages(std::vector<std::string>& offered) {
  return OrderUILanguages(offered, GetUILanguagePreferences());
}

std::string ChooseUILocale(std::vector<std::string> offered, const std::string& preferences) {
  // A count above 0 means the list has an entry, so front() is not reached with an empty one.
  return OrderUILanguages(offered, preferences) > 0 ? offered.front() : "en_US";
}

}  // namespace kelvra::ui
