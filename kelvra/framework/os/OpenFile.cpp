/*
 * Turns a name into a File object: OpenFile first resolves file URLs and shortcuts to a plain
 * name, then OpenFileByScheme picks a factory by prefix, with a disk file for names that have
 * none. The scheme table is shared by the whole process and guarded by its mutex;
 * RegisterFileScheme can swap a factory at run time. The other functions are string helpers for
 * container names, which split off the outer file, tidy a path and compare entry names. Case is
 * folded for ASCII letters only throughout.
 */
#include "framework/os/OpenFile.h"

#include <array>
#include <cstring>
#include <mutex>

#include "com/Com.h"
#include "framework/os/DiskFile.h"
#include "framework/os/GZip2File.h"
#include "framework/os/GZipFile.h"
#include "framework/os/HttpFile.h"
#include "framework/os/POIFSFile.h"
#include "framework/os/PropertyFile.h"
#include "framework/os/ResourceFile.h"
#include "framework/os/TARFile.h"
#include "framework/os/UnicodeTextFile.h"
#include "framework/os/ZipFile.h"
#include "yulcore/Utf16.h"

namespace qd::os {

namespace {

constexpr std::size_t kMaxPath = File::kMaxNameLength;

char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// Case-insensitive prefix test against an ASCII prefix.
bool HasPrefix(const char16_t* text, const char16_t* prefix) {
  for (; *prefix != 0; ++text, ++prefix) {
    // Testing for the end of the text first keeps a name shorter than the prefix from being read
    // past its terminator.
    if (*text == 0 || Upper(*text) != Upper(*prefix)) return false;
  }
  return true;
}

bool EqualsNoCase(const std::u16string& a, const char16_t* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return i == a.size() && b[i] == 0;
}

std::u16string Cut(std::u16string s) {
  if (s.size() > kMaxPath) s.resize(kMaxPath);
  return s;
}

File* OpenResource(const char16_t* text, std::uint32_t mode) { return new ResourceFile(text, mode); }
File* OpenProperty(const char16_t* text, std::uint32_t mode) { return new PropertyFile(text, mode); }
File* OpenText(const char16_t* text, std::uint32_t mode) { return new UnicodeTextFile(text, mode); }
File* OpenDisk(const char16_t* text, std::uint32_t mode) { return new DiskFile(text, mode); }
File* OpenGzip(const char16_t* text, std::uint32_t mode) { return new GZipFile(text, mode); }
File* OpenBzip2(const char16_t* text, std::uint32_t mode) { return new GZip2File(text, mode); }
File* OpenZip(const char16_t* text, std::uint32_t mode) { return new ZipFile(text, mode); }
File* OpenOle2(const char16_t* text, std::uint32_t mode) { return new POIFSFile(text, mode); }
File* OpenHttp(const char16_t* text, std::uint32_t mode) { return new HttpFile(text, mode, false); }
File* OpenTar(const char16_t* text, std::uint32_t mode) { return new TARFile(text, mode); }

// With wholeUrl the factory receives the name including its prefix, otherwise only what follows
// it.
struct Scheme {
  const char16_t* prefix;
  bool wholeUrl;
  FileFactory factory;
};

// Prefixes are fixed and only the factories change; a lookup takes the first entry that matches.
struct SchemeTable {
  std::mutex mutex;
  std::array<Scheme, 10> schemes{{
      {u"res://", false, &OpenResource},
      {u"ole2://", false, &OpenOle2},
      {u"tar://", false, &OpenTar},
      {u"gz://", false, &OpenGzip},
      {u"bz2://", false, &OpenBzip2},
      {u"zip://", false, &OpenZip},
      {u"prop://", false, &OpenProperty},
      {u"http://", true, &OpenHttp},
      {u"utext://", false, &OpenText},
      {u"file://", false, &OpenDisk},
  }};
};

SchemeTable& Schemes() {
  static SchemeTable* table = new SchemeTable;  // lives until the process ends
  return *table;
}

// A disk file object that never opened.
class UnopenedFile : public File {
 public:
  UnopenedFile(const char16_t* name, std::uint32_t mode) : File(name, mode) {}
  std::int32_t Read(void*, std::int32_t, IORequest*) override { return -1; }
  std::int32_t Write(const void*, std::int32_t, IORequest*) override { return -1; }
  std::int64_t Seek(std::int64_t, std::int32_t) override { return -1; }
  std::int64_t GetSize() override { return -1; }
  std::int32_t SetSize(std::int64_t) override { return -1; }
  std::int32_t IsOpen() override { return -1; }
  std::uint32_t GetFlags() override { return kFileNotOpen; }
};

// Digits, capitals and small letters are told apart by order alone, so callers test with IsHex
// first: 'F' is 70 - 55 = 15, 'a' is 97 - 87 = 10.
int HexValue(char16_t c) {
  // Read without validation, as stored URLs were written.
  if (c >= u'a') return c - 87;
  if (c >= u'A') return c - 55;
  return c - 48;
}

bool IsHex(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

}  // namespace

File* CreateUnopenedFile(const char16_t* name, std::uint32_t mode) { return new UnopenedFile(name, mode); }

// The prefix must equal a table entry, "://" included; new schemes cannot be added. A null factory
// switches a scheme off, and its names then give an unopened file.
bool RegisterFileScheme(const char16_t* prefix, FileFactory factory) {
  SchemeTable& table = Schemes();
  std::lock_guard hold(table.mutex);
  for (Scheme& s : table.schemes) {
    if (prefix != nullptr && EqualsNoCase(std::u16string(prefix), s.prefix)) {
      s.factory = factory;
      return true;
    }
  }
  return false;
}

File* OpenFileByScheme(const char16_t* name, std::uint32_t mode) {
  if (name == nullptr) name = u"";
  // The entry is copied so that the factory runs without the lock; a factory that opens another
  // file by scheme would otherwise deadlock on the mutex.
  Scheme found{nullptr, false, nullptr};
  {
    SchemeTable& table = Schemes();
    std::lock_guard hold(table.mutex);
    for (const Scheme& s : table.schemes) {
      if (HasPrefix(name, s.prefix)) {
        found = s;
        break;
      }
    }
  }
  if (found.prefix == nullptr) return new DiskFile(name, mode);
  if (found.factory == nullptr) return new UnopenedFile(name, mode);
  const char16_t* text = found.wholeUrl ? name : name + std::char_traits<char16_t>::length(found.prefix);
  return found.factory(text, mode);
}

File* OpenFile(const char16_t* path, std::uint32_t mode) {
  const std::u16string resolved = ResolveShortcut(path);
  return OpenFileByScheme(resolved.c_str(), mode);
}

std::u16string ResolveShortcut(const char16_t* path) {
  std::u16string text = Cut(path != nullptr ? std::u16string(path) : std::u16string());
  if (HasPrefix(text.c_str(), u"file:/")) {
    text = text.size() > 7 ? DecodeFileUrl(text.c_str() + 7) : std::u16string();
  }
  const std::size_t dot = text.rfind(u'.');
  if (dot == std::u16string::npos) return text;
  // The extension runs from the last dot to the end of the text, so a shortcut is recognised only
  // when the name ends in it.
  const std::u16string extension = text.substr(dot);
  if (EqualsNoCase(extension, u".url")) {
    // Reading a shortcut needs no write access.
    File* file = OpenFileByScheme(text.c_str(), kOpenReadOnly);
    // The shortcut's own path is the answer when it cannot be opened or has no matching line.
    std::u16string result = text;
    if (file != nullptr) {
      char line[1024];
      while (file->IsOpen() == 0 && file->ReadLine(line, sizeof line) >= 0) {
        if (std::strlen(line) >= 3 && (line[0] | 0x20) == 'u' && (line[1] | 0x20) == 'r' &&
            (line[2] | 0x20) == 'l') {
          const char* equals = std::strchr(line + 3, '=');
          if (equals == nullptr) continue;
          std::string target(equals + 1);
          while (!target.empty() && (target.back() == '\r' || target.back() == '\n')) target.pop_back();
          result = Cut(yulcore::ToUTF16(target));
          break;
        }
      }
      // The file is released on every way out of the loop, including one that never opened.
      file->Release();
    }
    return result;
  }
  if (EqualsNoCase(extension, u".lnk")) return ResolveLink(text.c_str());
  return text;
}

std::u16string ResolveLink(const char16_t* linkPath) {
  std::u16string link = linkPath != nullptr ? std::u16string(linkPath) : std::u16string();
  // The shell-link object: {00021401-0000-0000-C000-000000000046} as
  // {000214F9-0000-0000-C000-000000000046}. No such class exists on this
  // platform, so creation fails and the link path is used as it is.
  static constexpr com::CLSID kShellLink{0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  static constexpr com::IID kShellLinkW{0x000214F9, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  void* object = nullptr;
  if (com::CoCreateInstance(kShellLink, nullptr, com::CLSCTX_INPROC_SERVER, kShellLinkW, &object) >= 0 &&
      object != nullptr) {
    static_cast<com::IUnknown*>(object)->Release();
  }
  return link;
}

std::u16string DecodeFileUrl(const char16_t* text) {
  std::u16string out;
  if (text == nullptr) return out;
  const char16_t* p = text;
  // The limit is tested between runs of escapes, and one run may add several characters, hence the
  // final Cut.
  while (*p != 0 && out.size() + 1 < kMaxPath + 1) {
    // IsHex fails on the terminator, so a "%" near the end does not read past it; an incomplete
    // escape is copied literally.
    if (*p == u'%' && IsHex(p[1]) && IsHex(p[2])) {
      // One run of escapes is decoded as UTF-8; each character becomes one
      // 16-bit unit.
      std::uint32_t c = 0;
      bool pending = false;
      while (*p == u'%' && IsHex(p[1]) && IsHex(p[2])) {
        const auto b = static_cast<std::uint32_t>(HexValue(p[1]) * 16 + HexValue(p[2])) & 0xFF;
        p += 3;
        if (b >= 0x80 && b < 0xC0) {
          // Each continuation byte adds six bits: "%C3%A9" starts with 0xC3 & 0x1F = 3, then 3 <<
          // 6 | 0x29 gives 0xE9. One without a lead byte starts a character of its own.
          c = pending ? (c << 6) | (b & 0x3F) : (b & 0x3F);
          pending = true;
          continue;
        }
        // A character has no known length here; it ends when a byte arrives that is not a
        // continuation, or when the run ends.
        if (pending) out.push_back(static_cast<char16_t>(c));
        pending = false;
        if (b < 0x80) {
          out.push_back(static_cast<char16_t>(b));
        } else {
          // Keeps only the payload bits of the lead byte; the longest lead pattern has to be
          // tested first.
          c = b >= 0xFC   ? (b & 0x01)
              : b >= 0xF8 ? (b & 0x03)
              : b >= 0xF0 ? (b & 0x07)
              : b >= 0xE0 ? (b & 0x0F)
                          : (b & 0x1F);
          pending = true;
        }
      }
      if (pending) out.push_back(static_cast<char16_t>(c));
      continue;
    }
    out.push_back(*p++);
  }
  return Cut(out);
}

// Splits at the "?" between container and entry and returns a pointer into the text, so the result
// lives only as long as the caller's string. Without a separator it points at the terminator, an
// empty entry name.
const char16_t* SplitContainerPath(const char16_t* text, std::u16string* container) {
  std::u16string name;
  const char16_t* p = text != nullptr ? text : u"";
  if (*p == u'<') {
    int depth = 1;
    ++p;
    while (*p != 0) {
      if (*p == u'<') {
        ++depth;
      } else if (*p == u'>' && --depth == 0) {
        ++p;
        break;
      }
      name.push_back(*p++);
    }
    if (*p == u'?') ++p;
  } else {
    int depth = 0;
    while (*p != 0) {
      if (*p == u'<') ++depth;
      if (*p == u'>' && depth > 0) --depth;
      if (*p == u'?' && depth == 0) {
        ++p;
        break;
      }
      name.push_back(*p++);
    }
  }
  if (container != nullptr) *container = Cut(name);
  return p;
}

std::u16string NormalizePath(const char16_t* path) {
  std::u16string out;
  if (path == nullptr) return out;
  const char16_t* p = path;
  while (*p != 0) {
    if (IsSeparator(*p)) {
      // Only a doubled separator of the same kind collapses; "/" followed by "\" stays.
      if (p[1] == *p) {
        ++p;
        continue;
      }
      if (p[1] == u'.' && IsSeparator(p[2])) {
        // Stops on the second separator without copying it, so the next round can test it again
        // and "a/././b" becomes "a/b".
        p += 2;
        continue;
      }
      if (p[1] == u'.' && p[2] == u'.' && IsSeparator(p[3])) {
        // Takes back the last part already written: for "a/b/../c" the output "a/b" shrinks to
        // "a", and the rest "/c" follows.
        const std::size_t previous = out.find_last_of(u"/\\");
        out.resize(previous == std::u16string::npos ? 0 : previous);
        p += 3;
        continue;
      }
    }
    out.push_back(*p++);
  }
  return out;
}

bool MatchEntryName(const char16_t* inner, const char16_t* entryName) {
  if (inner == nullptr || entryName == nullptr) return false;
  const char16_t* member = inner;
  for (const char16_t* p = inner; *p != 0; ++p) {
    // Only the part after the last "&" names the entry.
    if (*p == u'&') member = p + 1;
  }
  // A leading separator is ignored when the entry name has none, so "x&\Dir\A.txt" matches
  // "dir/a.txt".
  if (IsSeparator(*member) && !IsSeparator(*entryName)) ++member;
  for (;; ++member, ++entryName) {
    const char16_t a = *member, b = *entryName;
    // Both names must end together; a mere prefix is no match.
    if (a == 0 || b == 0) return a == b;
    if (IsSeparator(a) && IsSeparator(b)) continue;
    if (Upper(a) != Upper(b)) return false;
  }
}

bool MatchEntryNameA(const char16_t* inner, const char* entryName) {
  if (entryName == nullptr) return false;
  std::u16string wide = yulcore::ToUTF16(entryName);
  if (wide.size() > 8192) wide.resize(8192);
  return MatchEntryName(inner, wide.c_str());
}

}  // namespace qd::os
