/*
 * Builds clip names from a base and counters, and turns names into file names or comparison keys.
 * The counters all pass through AppendFormatted, which adds the separator and then the digits, so
 * the order of calls in BuildClipName alone fixes the layout. Both file-name rules run the same
 * transform and differ only in which changes they report.
 */
#include "model/ClipNaming.h"

#include <cstdio>

#include "com/Result.h"

namespace kelvra::ui {

namespace {

// Both forms must take exactly one int. The small form pads to two digits, so 7 gives "07" and 100
// switches to the large form. Negative values use the small form too: -5 gives "-05".
void AppendFormatted(std::u16string& text, const char* smallForm, const char* largeForm, std::int32_t value) {
  char buffer[50];
  std::snprintf(buffer, sizeof buffer, value > 99 ? largeForm : smallForm, value);
  AppendSeparator(text);
  for (const char* p = buffer; *p != 0; ++p) text.push_back(static_cast<char16_t>(*p));
}

}  // namespace

void AppendSeparator(std::u16string& text) {
  if (!text.empty() && text.back() != u' ') text.push_back(u' ');
}

void AppendShotNumber(std::u16string& text, std::int32_t shot) {
  if (shot != 0) AppendFormatted(text, "%2.2d", "%d", shot);
}

void AppendTakeNumber(std::u16string& text, std::int32_t take) {
  AppendFormatted(text, "(%2.2d)", "(%d)", take);
}

void AppendThirdCounter(std::u16string& text, std::int32_t count) {
  if (count != 0) AppendFormatted(text, "(!%2.2d)", "(!%d)", count);
}

// Base "Scene" with shot 7, take 2 and discontinuity 1 gives "Scene 07 (02) (!01)".
std::u16string BuildClipName(std::u16string_view base, std::int32_t take, std::int32_t shot,
                             std::int32_t discontinuity, std::uint32_t recordingMode) {
  std::u16string name(base);
  AppendShotNumber(name, shot);
  if (take >= 2 || recordingMode == 1) AppendTakeNumber(name, take);
  AppendThirdCounter(name, discontinuity);
  return name;
}

namespace {

// The shared text transform of the two file-name rules: leading blanks
// skipped, "/" and "\\" turned into "_", the characters : * ? " < > | and "."
// dropped. Tells whether blanks were skipped and whether one of the ten
// characters occurred.
struct FileNameTransform {
  // Kept apart from illegalCharacter because MakeLegalFileName reports it and SanitizeFileName
  // does not.
  bool skippedBlanks = false;
  bool illegalCharacter = false;
};

// "  A/B: 1.mov" becomes "A_B 1mov". The dot of an extension is dropped like any other, so an
// extension survives only when it is added afterwards.
FileNameTransform TransformFileName(std::u16string_view name, std::u16string& out) {
  FileNameTransform result;
  // Collected apart from out, so name may be a view of out's own text.
  std::u16string legal;
  legal.reserve(name.size());
  std::size_t i = 0;
  while (i < name.size() && name[i] == u' ') {
    ++i;
    result.skippedBlanks = true;
  }
  for (; i < name.size(); ++i) {
    const char16_t c = name[i];
    switch (c) {
      case u'/':
      case u'\\':
        legal.push_back(u'_');
        result.illegalCharacter = true;
        break;
      case u':':
      case u'*':
      case u'?':
      case u'"':
      case u'<':
      case u'>':
      case u'|':
      case u'.':
        result.illegalCharacter = true;
        break;
      default:
        legal.push_back(c);
    }
  }
  out = std::move(legal);
  return result;
}

// A failure code used as a change flag: a caller that gives up on it discards a usable name.
constexpr std::int32_t kChanged = com::E_FAIL;

}  // namespace

std::int32_t MakeLegalFileName(std::u16string_view name, std::u16string& out) {
  const FileNameTransform result = TransformFileName(name, out);
  return result.skippedBlanks || result.illegalCharacter ? kChanged : 0;
}

std::int32_t SanitizeFileName(std::u16string_view name, std::u16string& out) {
  return TransformFileName(name, out).illegalCharacter ? kChanged : 0;
}

// "Take.01.MOV" without its extension gives "take.01", and ".mov" gives an empty key. Letters
// outside ASCII keep their case, so names that differ only there get different keys.
std::u16string FileNameCompareKey(std::u16string_view name, bool withExtension) {
  if (!withExtension) {
    const std::size_t dot = name.find_last_of(u'.');
    if (dot != std::u16string_view::npos) name = name.substr(0, dot);
  }
  std::u16string key(name);
  for (char16_t& c : key)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return key;
}

}  // namespace kelvra::ui
