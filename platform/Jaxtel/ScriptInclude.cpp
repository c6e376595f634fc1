
/*
 * Replaces include lines in script text by the files they name, and reads script files as raw
 * bytes. ExpandIncludes clears the output and starts Expand at depth 0. Expand copies ordinary
 * lines; for an include line it finds the file, then calls itself on that text with the same
 * output. On failure the error is set and the output holds what was written so far.
 */
#include <string>
#include <string_view>

#include "Jaxtel/EngineInternals.h"
#include "Jaxtel/ZqFile.h"
#include "yulcore/Utf16.h"

namespace ZqScript {

namespace {

constexpr int kMaxIncludeDepth = 16;

// A regular file of at most 16 MiB in its encoding (the file layer's
// rule for script files); false for anything else.
bool ReadIncluded(const std::string& path, std::u16string& text) {
  ZqCore::FileSpec spec;
  return spec.resolve(yulcore::ToUTF16(path)) == 0 && ZqCore::ReadScriptText(spec, text) == 0;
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
  // At least one blank must stand between the word and the quote, so #include"a.jsx" stays an
  // ordinary line.
  if (i == std::u16string_view::npos || i == 0 || (line[i] != u'"' && line[i] != u'\'')) return {};
  const char16_t quote = line[i];
  const std::size_t end = line.find(quote, i + 1);
  if (end == std::u16string_view::npos || end == i + 1) return {};
  const std::u16string_view rest = line.substr(end + 1);
  // The carriage return is allowed because lines are cut at the line feed alone.
  for (char16_t c : rest)
    if (c != u' ' && c != u'\t' && c != u';' && c != u'\r') return {};
  return std::u16string(line.substr(i + 1, end - i - 1));
}

bool Expand(std::u16string_view source, const std::u16string& includePath, std::u16string& out,
            ZqCore::Error& error, int depth) {
  std::size_t at = 0;
  // With <=, a final line feed gives one more, empty line: "a\n" is read as "a" and "", and comes
  // out as "a\n" again.
  while (at <= source.size()) {
    std::size_t end = source.find(u'\n', at);
    const bool last = end == std::u16string_view::npos;
    if (last) end = source.size();
    const std::u16string_view line = source.substr(at, end - at);
    const std::u16string name = IncludeName(line);
    if (name.empty()) {
      out.append(line);
    } else {
      // The outer source has depth 0, so files can nest 16 deep; this also ends a file that
      // includes itself.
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
        // Folders are tried in order and the first readable file wins: with "/a;/b/" the name
        // x.jsx is looked for as /a/x.jsx, then as /b/x.jsx.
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
  // Emptied first, so a failed read leaves no old text behind.
  text.clear();
  ZqCore::FileSpec spec;
  if (spec.resolve(yulcore::ToUTF16(path)) != 0) return false;
  ZqCore::File file(spec);
  if (file.open() != 0) return false;
  text = file.contents();
  return true;
}

bool ExpandIncludes(const std::u16string& source, const std::u16string& includePath, std::u16string& out,
                    ZqCore::Error& error) {
  out.clear();
  return Expand(source, includePath, out, error, 0);
}

}  // namespace ZqScript
