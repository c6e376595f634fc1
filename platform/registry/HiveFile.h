#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "registry/Value.h"

namespace registry {

// The text of one hive file, in the form of the registry editor's export
// (version 5.00, written as UTF-8):
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Vostrel\VLCID]
//   "MK8LangPref"="de-DE;en"
//   "Count"=dword:0000002a
//   "Blob"=hex:01,02,ff
//   "Wide"=hex(b):2a,00,00,00,00,00,00,00
//
// Key paths and value names compare without regard to ASCII case. A line
// that cannot be read is reported and kept as it stands, so that a later
// write does not lose what a person typed.
class HiveFile {
 public:
  struct Problem {
    int line;
    std::string message;
  };
  struct Entry {
    bool raw = false;  // a line that could not be read, kept as written
    std::string text;
    std::u16string name;
    Value value;
  };
  struct Key {
    std::u16string path;  // below the hive's root, components joined by "\"
    std::vector<Entry> entries;
  };

  // `root` is the hive's name as it stands in the file, e.g. "HKEY_CURRENT_USER".
  static HiveFile Parse(std::string_view text, std::string_view root, std::vector<Problem>* problems);
  std::string Serialize(std::string_view root) const;

  const Value* Find(std::u16string_view path, std::u16string_view name) const;
  const Key* FindKey(std::u16string_view path) const;
  void Set(std::u16string_view path, std::u16string_view name, const Value& value);
  void CreateKey(std::u16string_view path) { KeyFor(path); }
  bool Erase(std::u16string_view path, std::u16string_view name);
  // Removes the key and every key below it.
  bool EraseKey(std::u16string_view path);
  std::vector<std::u16string> SubKeys(std::u16string_view path) const;

  // Lines before the first key that could not be read.
  std::vector<std::string> preamble;
  std::vector<Key> keys;

  static bool SameName(std::u16string_view a, std::u16string_view b);

 private:
  Key& KeyFor(std::u16string_view path);
};

}  // namespace registry
