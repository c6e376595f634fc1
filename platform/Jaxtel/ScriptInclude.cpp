#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "Jaxtel/EngineInternals.h"
#include "yulcore/Utf16.h"

namespace ZqScript {

namespace {

constexpr int kMaxIncludeDepth = 16;

bool ValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (std::size_t j = 1; j < n; ++j)
      if ((static_cast<unsigned char>(text[i + j]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// A regular file of at most 16 MiB, as UTF-8 (its byte-order mark dropped)
// or, when it is not UTF-8, as Latin-1; false for anything else.
bool ReadIncluded(const std::string& path, std::u16string& text) {
  std::string bytes;
  if (!ReadRegularFile(path, bytes)) return false;
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  if (ValidUtf8(bytes)) {
    text = yulcore::ToUTF16(bytes);
  } else {
    text.resize(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) text[i] = static_cast<unsigned char>(bytes[i]);
  }
  return true;
}

// The name of an include line ('#include "name"' or '//@include "name"',
// either quote, blanks around, an optional ";"), else empty.
std::u16string IncludeName(std::u16string_view line) {
  std::size_t i = line.find_first_not_of(u" \t");
  if (i == std::u16string_view::npos) return {};
  line.remove_prefix(i);
  if (line.rfind(u"#include", 0) == 0) {
    line.remove_prefix(8);
  } else if (line.rfind(u"//@include", 0) == 0) {
    line.remove_prefix(10);
  } else {
    return {};
  }
  i = line.find_first_not_of(u" \t");
  if (i == std::u16string_view::npos || i == 0 || (line[i] != u'"' && line[i] != u'\'')) return {};
  const char16_t quote = line[i];
  const std::size_t end = line.find(quote, i + 1);
  if (end == std::u16string_view::npos || end == i + 1) return {};
  const std::u16string_view rest = line.substr(end + 1);
  for (char16_t c : rest)
    if (c != u' ' && c != u'\t' && c != u';' && c != u'\r') return {};
  return std::u16string(line.substr(i + 1, end - i - 1));
}

bool Expand(std::u16string_view source, const std::u16string& includePath, std::u16string& out,
            ZqCore::Error& error, int depth) {
  std::size_t at = 0;
  while (at <= source.size()) {
    std::size_t end = source.find(u'\n', at);
    const bool last = end == std::u16string_view::npos;
    if (last) end = source.size();
    const std::u16string_view line = source.substr(at, end - at);
    const std::u16string name = IncludeName(line);
    if (name.empty()) {
      out.append(line);
    } else {
      if (depth >= kMaxIncludeDepth) {
        error.set(kErrorInclude, u"Error: includes nested too deeply: " + name);
        return false;
      }
      std::u16string text;
      bool read = false;
      if (name[0] == u'/') {
        read = ReadIncluded(yulcore::ToUTF8(name), text);
      } else {
        std::size_t from = 0;
        while (!read && from <= includePath.size()) {
          std::size_t to = includePath.find(u';', from);
          if (to == std::u16string::npos) to = includePath.size();
          const std::u16string folder = includePath.substr(from, to - from);
          if (!folder.empty())
            read = ReadIncluded(yulcore::ToUTF8(folder + (folder.back() == u'/' ? u"" : u"/") + name), text);
          from = to + 1;
        }
      }
      if (!read) {
        error.set(kErrorInclude, u"Error: cannot include " + name);
        return false;
      }
      if (!Expand(text, includePath, out, error, depth + 1)) return false;
    }
    if (last) break;
    out.push_back(u'\n');
    at = end + 1;
  }
  return true;
}

}  // namespace

bool ReadRegularFile(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= kMaxFileBytes;
  text.clear();
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) ok = false;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxFileBytes) ok = false;
  }
  ::close(fd);
  return ok;
}

bool ExpandIncludes(const std::u16string& source, const std::u16string& includePath, std::u16string& out,
                    ZqCore::Error& error) {
  out.clear();
  return Expand(source, includePath, out, error, 0);
}

}  // namespace ZqScript
