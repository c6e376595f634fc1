/*
 * Builds a file name from a pattern and counts upwards until the name is free. GenerateName copies
 * plain text through a character filter, writes the counter itself and leaves other fields to
 * AppendField, which looks them up in the property set and formats them by their type. Pattern and
 * counter are members bound to that same set, and lock_ guards them through the whole search, so
 * two callers cannot work with the same counter value.
 */
#include "capture/ctrl/FileNameGenerator.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "framework/property/Type.h"
#include "yulcore/Utf16.h"

namespace qd::ctrl {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Folds ASCII letters only; accented letters must match exactly in field names and accepted paths.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool EqualNoCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Characters a file name cannot hold are left out; a backslash would split
// the name into folders, so it becomes an underscore.
void AppendFiltered(std::u16string& name, std::u16string_view text) {
  // Applied to pattern text and property values, not to the folder or extension. A value of
  // "a\b:c" becomes "a_bc".
  for (char16_t c : text) {
    switch (c) {
      case u'\\':
        name.push_back(u'_');
        break;
      case u'/':
      case u':':
      case u'*':
      case u'?':
      case u'"':
      case u'<':
      case u'>':
      case u'|':
        break;
      default:
        name.push_back(c);
    }
  }
}

void AppendCounter(std::u16string& name, std::int32_t counter) {
  char digits[16];
  // At least two digits, more when needed: 1 gives "01", 100 gives "100".
  std::snprintf(digits, sizeof digits, "%2.2d", counter);
  for (const char* p = digits; *p != 0; ++p) name.push_back(static_cast<char16_t>(*p));
}

bool FileExists(const std::u16string& path) {
  std::error_code error;
  // The error_code form does not throw on a failed query; it returns false, so such a name counts
  // as free.
  return std::filesystem::exists(std::filesystem::path(yulcore::ToUTF8(path)), error);
}

}  // namespace

FileNameGenerator::FileNameGenerator()
    : format_(QDGetAtom("format", true), u"file{counter}"), counter_(QDGetAtom("counter", true), 0) {
  SetPropertySet(nullptr);
}

FileNameGenerator::~FileNameGenerator() { UnbindProperties(); }

void FileNameGenerator::PropertySetChanged() {
  RefCountedWithProps::PropertySetChanged();
  format_.Bind(props_, true);
  counter_.Bind(props_, true);
}

void FileNameGenerator::UnbindProperties() {
  format_.Detach(true);
  counter_.Detach(true);
}

std::u16string FileNameGenerator::Format() {
  qd::os::CriticalSectionLock hold(lock_);
  return format_.Get();
}

std::int32_t FileNameGenerator::Counter() {
  qd::os::CriticalSectionLock hold(lock_);
  return counter_.Get();
}

void FileNameGenerator::SetFormat(const std::u16string& pattern) {
  qd::os::CriticalSectionLock hold(lock_);
  std::size_t first = 0;
  while (first < pattern.size() && pattern[first] == 0) ++first;
  // Leading NULs must go before the search for an embedded one, or the text would be cut to
  // nothing: NUL, "ab", NUL, "cd" leaves "ab".
  std::u16string text = pattern.substr(first);
  // Anything from an embedded NUL on was never part of the text.
  if (const auto nul = text.find(char16_t(0)); nul != std::u16string::npos) text.resize(nul);
  if (text.size() > kMaxPattern) text.resize(kMaxPattern);
  format_ = text;
  counter_ = 0;
}

void FileNameGenerator::AppendField(std::u16string& name, const std::u16string& field, std::int32_t index) {
  using namespace qd::property;
  if (props_ == nullptr) return;
  // A name never interned cannot be a property of the set.
  const QDAtom atom = QDFindAtom(yulcore::ToUTF8(field).c_str());
  if (atom < 0) return;
  QDAtom type = 0;
  std::int32_t size = 0;
  // The first call passes no buffer and only learns type and size. A property the set does not
  // have adds nothing to the name.
  if (props_->GetProp(&type, index, atom, nullptr, &size) != kOk) return;
  // The extra bytes also keep data() usable as a buffer when the size is 0.
  std::vector<unsigned char> value(static_cast<std::size_t>(size) + 16);
  if (props_->GetProp(&type, index, atom, value.data(), &size) != kOk) return;
  Type* kind = FindType(type);
  if (kind == nullptr) {
    AppendFiltered(name, u"TypeError");
    return;
  }
  std::int32_t length = 0;
  // Measured first, then written into a buffer with room for a terminator; the second call's
  // length trims the text.
  if (kind->Format(nullptr, &length, value.data(), size) < 0 || length < 0) {
    AppendFiltered(name, u"ConvError");
    return;
  }
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  std::int32_t capacity = length + 1;
  if (kind->Format(text.data(), &capacity, value.data(), size) < 0) {
    AppendFiltered(name, u"ConvError");
    return;
  }
  text.resize(static_cast<std::size_t>(capacity));
  AppendFiltered(name, text);
}

std::int32_t FileNameGenerator::GenerateName(std::u16string* result, const std::u16string& folder,
                                             const std::u16string& extension, const std::u16string& accept) {
  qd::os::CriticalSectionLock hold(lock_);
  const std::u16string pattern = format_.Get();
  for (;;) {
    // Each attempt starts from scratch with the next counter value.
    std::u16string name;
    if (!folder.empty()) {
      name = folder;
      if (name.back() != u'/') name.push_back(u'/');
    }
    const std::int32_t counter = counter_.Get();
    bool usedCounter = false;
    std::size_t i = 0;
    while (i < pattern.size() && IsBlank(pattern[i])) ++i;
    while (i < pattern.size()) {
      if (pattern[i] != u'{') {
        AppendFiltered(name, std::u16string_view(&pattern[i], 1));
        ++i;
        continue;
      }
      // A field: blanks, name, optional [index], blanks, "}".
      std::size_t p = i + 1;
      while (p < pattern.size() && IsBlank(pattern[p])) ++p;
      const std::size_t nameStart = p;
      while (p < pattern.size() && pattern[p] != u'}' && pattern[p] != u'[' && !IsBlank(pattern[p])) ++p;
      // A name ends at a blank, so "{my name}" is not a field and comes out as "my name}".
      const std::u16string field = pattern.substr(nameStart, p - nameStart);
      std::int32_t index = 0;
      bool closed = true;
      if (p < pattern.size() && pattern[p] == u'[') {
        ++p;
        while (p < pattern.size() && (IsBlank(pattern[p]) || (pattern[p] >= u'0' && pattern[p] <= u'9'))) {
          // Blanks between digits are skipped, so "[1 2]" is entry 12, and "[]" is entry 0.
          if (pattern[p] != u' ' && pattern[p] != u'\t') index = index * 10 + (pattern[p] - u'0');
          ++p;
        }
        if (p < pattern.size() && pattern[p] == u']') {
          ++p;
        } else {
          closed = false;
        }
      }
      while (closed && p < pattern.size() && IsBlank(pattern[p])) ++p;
      if (!closed || p >= pattern.size() || pattern[p] != u'}') {
        // Not a field after all: drop the brace, keep the rest as text.
        ++i;
        // Only the brace is consumed, so the text after it is scanned again and later fields still
        // work: "a{b" gives "ab".
        continue;
      }
      i = p + 1;
      if (EqualNoCase(field, u"counter")) {
        // Counter 0 leaves no digits: "file{counter}" gives "file" first, then "file01". The field
        // still counts as used.
        if (counter != 0) AppendCounter(name, counter);
        usedCounter = true;
      } else {
        AppendField(name, field, index);
      }
    }
    // A pattern without the field gets the counter at its end, "shot" becoming "shot 02" at 2.
    // Without this, every attempt would give the same name and the loop could not get past an
    // existing file.
    if (!usedCounter && counter != 0) {
      if (name.empty() || name.back() != u' ') name.push_back(u' ');
      AppendCounter(name, counter);
    }
    // Stored before the name is tested, so rejected names use up their number as well.
    counter_ = counter + 1;
    if (!extension.empty()) {
      if (extension[0] != u'.') name.push_back(u'.');
      name += extension;
    }
    // Compares the whole path, folder and extension included. The disk is asked only when both of
    // those were given.
    if (EqualNoCase(name, accept) || folder.empty() || extension.empty() || !FileExists(name)) {
      *result = name;
      return 0;
    }
  }
}

}  // namespace qd::ctrl
