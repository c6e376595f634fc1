/*
 * Bounded copies between UTF-16 string types, extension edits on names and paths, and "^n"
 * substitution for messages. The extension helpers differ in how they find the dot:
 * SetFileExtension accepts one only after the last separator, while StripExtension and
 * RemoveFileExtension take the last dot of the whole text.
 */
#include "model/StringUtility.h"

#include <algorithm>

namespace kelvra::utility {

void CopyStringToBuffer(std::u16string_view text, char16_t* buffer, std::size_t capacity) {
  if (buffer == nullptr || capacity == 0) return;
  // One unit is kept for the zero: with capacity 4, "abcdef" gives n = 3, so "abc" and the zero
  // fill the buffer.
  const std::size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
}

yulcore::UTF16String MakeUTF16String(const char16_t* text) {
  return text != nullptr ? yulcore::UTF16String(text) : yulcore::UTF16String();
}

std::u16string ToStdWString(const yulcore::UTF16String& text) {
  char16_t buffer[kPathBufferUnits];
  CopyStringToBuffer(text, buffer, kPathBufferUnits);
  return std::u16string(buffer);
}

bool SetFileExtension(std::u16string& path, std::u16string_view extension) {
  const std::size_t slash = path.find_last_of(u"/\\");
  const std::size_t dot = path.find_last_of(u'.');
  // A dot before the last separator belongs to a folder name: "/a.b/clip" gets the extension
  // appended instead of losing "b/clip".
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) {
    if (std::u16string_view(path).substr(dot) == extension) return false;
    path.replace(dot, std::u16string::npos, extension);
  } else {
    path.append(extension);
  }
  return true;
}

std::u16string StripExtension(std::u16string_view name, std::u16string_view extension) {
  const std::size_t dot = name.find_last_of(u'.');
  // Compares only as many units as `extension` has: with ".mp", "clip.mp4" becomes "clip", where
  // RemoveFileExtension would keep it whole.
  if (!extension.empty() && dot != std::u16string_view::npos &&
      name.substr(dot, extension.size()) == extension)
    return std::u16string(name.substr(0, dot));
  return std::u16string(name);
}

std::u16string RemoveFileExtension(std::u16string_view path, std::u16string_view extension) {
  const std::size_t dot = path.find_last_of(u'.');
  if (!extension.empty() && dot != std::u16string_view::npos && path.substr(dot) == extension)
    return std::u16string(path.substr(0, dot));
  return std::u16string(path);
}

std::u16string FillParameters(std::u16string_view text,
                              std::initializer_list<std::u16string_view> parameters) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'^' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'9') {
      const std::size_t n = static_cast<std::size_t>(text[i + 1] - u'1');
      if (n < parameters.size()) out += *(parameters.begin() + n);
      // Skips the digit as well. Inserted text is not scanned again, so a "^2" inside a parameter
      // stays as it is.
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace kelvra::utility
