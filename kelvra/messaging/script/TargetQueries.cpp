/*
 * Turns the flat list of specifiers into the list a script asked for. listTargets reduces the two
 * arguments to one of ten modes, then splits each target and lets the mode decide whether it
 * passes and which parts are kept. UniqueAdd gathers distinct texts in first-seen order, while
 * HighestAdd keeps the highest version per name. Versions are compared as numbers and locales as
 * exact text.
 */
#include "messaging/script/TargetQueries.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "messaging/script/ScriptText.h"

namespace ZqObjects::TargetQueries {

namespace {

enum class Kind { kUndefined, kNull, kOther };

Kind KindOf(const ZqCore::Variant& value) {
  if (value.getType() == ZqCore::Variant::kUndefined) return Kind::kUndefined;
  if (value.getType() == ZqCore::Variant::kNull) return Kind::kNull;
  return Kind::kOther;
}

// Only ASCII letters change, so the bytes of longer UTF-8 characters stay intact.
std::string Lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A null version or locale is left out of the text, and so is an empty locale, which would
// otherwise leave a trailing "-".
void UniqueAdd(std::vector<std::string>& out, const std::string& name, const std::string* version,
               const std::string* locale) {
  std::string text = name;
  if (version != nullptr) text += "-" + *version;
  if (locale != nullptr && !locale->empty()) text += "-" + *locale;
  if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
}

// Keeps one element per name (and locale) with the highest version; a
// replaced element moves to the end.
void HighestAdd(std::vector<std::string>& out, const std::string& name, const std::string& version,
                const std::string* locale) {
  const double added = ScriptText::ScanNumber(version);
  for (auto it = out.begin(); it != out.end(); ++it) {
    const Parts seen = split(*it);
    if (seen.name != name || (locale != nullptr && seen.locale != *locale)) continue;
    const double present = ScriptText::ScanNumber(seen.version);
    // The comparison is numeric, so "10" replaces "9" although it sorts before it as text. An
    // equal version keeps the earlier element, and an element whose version is empty or 0 is never
    // replaced.
    if (present == 0 || present >= added) return;
    out.erase(it);
    break;
  }
  std::string text = name + "-" + version;
  if (locale != nullptr && !locale->empty()) text += "-" + *locale;
  out.push_back(text);
}

}  // namespace

// Missing parts stay empty. Only the first two dashes divide, so "app-10-en-us" has the locale
// "en-us".
Parts split(std::string_view specifier) {
  Parts parts;
  const std::size_t first = specifier.find('-');
  parts.name = std::string(specifier.substr(0, first));
  if (first == std::string_view::npos) return parts;
  const std::size_t second = specifier.find('-', first + 1);
  parts.version = std::string(specifier.substr(
      first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
  if (second != std::string_view::npos) parts.locale = std::string(specifier.substr(second + 1));
  return parts;
}

std::vector<std::string> listTargets(const std::vector<std::string>& targets, const ZqCore::Variant& version,
                                     const ZqCore::Variant& locale) {
  const double v = ScriptText::ToNumber(version);
  const std::string l = Lowered(ScriptText::Text(locale));
  const Kind vk = KindOf(version);
  const Kind lk = KindOf(locale);
  // A negative version means "up to this one": -10 lists versions with a number of at most 10. A
  // version that is no number falls in the same row, but its limit is NaN, which no comparison
  // meets, so the list is empty.
  const bool below = vk == Kind::kOther && (std::isnan(v) || v < 0);
  const int column = lk == Kind::kUndefined ? 0 : lk == Kind::kNull ? 1 : 2;
  // Rows are the version (undefined, null, 0 or more, negative or NaN), columns the locale
  // (undefined, null, other). For example, version 12 with a null locale is row 2, column 1, and
  // gives mode 5: matching versions listed with their locale.
  static const int kModes[4][3] = {{1, 6, 8}, {2, 6, 8}, {3, 5, 9}, {4, 7, 10}};
  const int row = vk == Kind::kUndefined ? 0 : vk == Kind::kNull ? 1 : below ? 3 : 2;
  const int mode = kModes[row][column];
  const double limit = std::fabs(v);

  std::vector<std::string> out;
  for (const std::string& target : targets) {
    const Parts p = split(target);
    // A target with a bare name is not listed in any mode.
    if (p.version.empty() && p.locale.empty()) continue;
    const double s = ScriptText::ScanNumber(p.version);
    // Version 0 accepts every version, so a script can ask for all of them.
    const bool versionMatches = v == 0 || s == v;
    const bool withinLimit = s <= limit;
    // The wanted locale was lowered but the target's is not, so the match relies on target locales
    // being in lower case. Modes 8 to 10 alone read this; there an empty locale text matches just
    // the targets without one.
    const bool localeMatches = p.locale == l;
    switch (mode) {
      case 1:
        UniqueAdd(out, p.name, nullptr, nullptr);
        break;
      case 2:
        HighestAdd(out, p.name, p.version, nullptr);
        break;
      case 3:
        if (versionMatches) UniqueAdd(out, p.name, &p.version, nullptr);
        break;
      case 4:
        if (withinLimit) UniqueAdd(out, p.name, &p.version, nullptr);
        break;
      case 5:
        if (versionMatches) UniqueAdd(out, p.name, &p.version, &p.locale);
        break;
      case 6:
        HighestAdd(out, p.name, p.version, &p.locale);
        break;
      case 7:
        if (withinLimit) UniqueAdd(out, p.name, &p.version, &p.locale);
        break;
      case 8:
        if (localeMatches) HighestAdd(out, p.name, p.version, &p.locale);
        break;
      case 9:
        if (versionMatches && localeMatches) UniqueAdd(out, p.name, &p.version, &p.locale);
        break;
      default:
        if (withinLimit && localeMatches) UniqueAdd(out, p.name, &p.version, &p.locale);
        break;
    }
  }
  return out;
}

}  // namespace ZqObjects::TargetQueries
