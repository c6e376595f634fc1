#pragma once

#include <string>
#include <vector>

namespace kelvra::ui {

// The UI locales the installation offers, in its order: the locales of the
// default key maps.
std::vector<std::string> OfferedUILocales();

// The user's language preferences as one list of tags separated by ";":
// the registry value "MK8LangPref" under HKEY_CURRENT_USER
// "Software\Vostrel\VLCID" when it is set and not empty; otherwise the
// entries of LANGUAGE (separated by ":"), then LC_ALL, LC_MESSAGES and LANG,
// each without its codeset and modifier ("de_AT.UTF-8@euro" gives "de_AT").
std::string GetUILanguagePreferences();

// Moves the offered locales that match the preferences to the front, best
// first, keeping the order of the others; returns how many moved.
int OrderUILanguages(std::vector<std::string>& offered, const std::string& preferences);
int OrderUILanguages(std::vector<std::string>& offered);

// The UI locale chosen at start-up: the best offered locale, or "en_US"
// when none matches.
std::string ChooseUILocale(std::vector<std::string> offered, const std::string& preferences);

}  // namespace kelvra::ui
