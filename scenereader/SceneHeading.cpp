/*
 * Splits a heading in the constructor: the setting is cut off first, then the remainder is divided
 * at a hyphen. The table of time words is tried only if that gave no time. A remainder with
 * neither hyphen nor time word becomes the location whole.
 */
#include "SceneHeading.h"

#include <algorithm>

namespace scenereader {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string TrimLeft(const std::u16string& s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

std::u16string TrimRight(const std::u16string& s) {
  size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return s.substr(0, n);
}

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

// Case-insensitive for A to Z only, as the headings are written in any case.
bool EqualNoCase(const std::u16string& a, size_t from, const std::u16string& b) {
  // Checked first so that the loop cannot index past the end of a.
  if (a.size() < from + b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i)
    if (Lower(a[from + i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace

SceneHeading::SceneHeading(const std::u16string& heading) {
  static const std::u16string kPov = u"P.O.V.";
  std::u16string rest;
  if (EqualNoCase(heading, 0, kPov)) {
    m_setting = kPov;
    rest = heading.substr(kPov.size());
  } else {
    size_t dot = heading.find(u'.');
    if (dot != std::u16string::npos) {
      m_setting = TrimLeft(heading.substr(0, dot) + u".");
      size_t after = dot;
      while (after < heading.size() && heading[after] == u'.') ++after;
      rest = heading.substr(after);
    } else {
      rest = heading;
    }
  }
  rest = TrimLeft(rest);
  if (rest.empty()) return;

  // Searching from 1 leaves a character before the hyphen, and rest is already left-trimmed, so
  // the location cannot come out empty.
  size_t hyphen = rest.size() > 1 ? rest.find(u'-', 1) : std::u16string::npos;
  if (hyphen != std::u16string::npos) {
    m_timeOfDay = TrimLeft(rest.substr(hyphen + 1));
    m_location = TrimRight(rest.substr(0, hyphen));
  }
  if (m_timeOfDay.empty()) {
    // The first match wins, so "Late Night" must precede "Night"; otherwise "KITCHEN LATE NIGHT"
    // would give the location "KITCHEN LATE".
    static const std::u16string kTimes[] = {u"Day", u"Late Night", u"Night", u"Evening", u"Morning"};
    for (const auto& word : kTimes) {
      // The word must stand on its own: "HOLIDAY" does not end in the time "Day".
      size_t at = rest.size() - std::min(rest.size(), word.size());
      if (rest.size() >= word.size() && EqualNoCase(rest, at, word) && (at == 0 || IsBlank(rest[at - 1]))) {
        m_timeOfDay = word;
        // Drops the word and one blank: "KITCHEN DAY" keeps 11 - 4 = 7 characters, "KITCHEN".
        if (rest.size() > word.size()) m_location = rest.substr(0, rest.size() - (word.size() + 1));
        break;
      }
    }
  }
  if (m_location.empty()) m_location = rest;
}

}  // namespace scenereader
