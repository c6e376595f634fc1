#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mxfsdk/Types.h"

namespace MXF::SDK::MetaMetadata {

// The library's metadata dictionary: the header metadata classes by set key
// and their properties by local tag, as loaded from the binary dictionary
// file. Read-only once loaded; shared between threads.
class Dictionary {
 public:
  enum class PropertyType : std::uint8_t {
    UL,
    UUID,
    UMID,
    Rational,
    UInt8,
    UInt16,
    UInt32,
    UInt64,
    Int32,
    Int64,
    Boolean,
    UTF16,
    StrongRef,
    StrongRefArray,
    Batch,
    TimeStamp,
    Version,
    Bytes
  };
  struct ClassDef {
    std::string name;
    bool hasKey = false;
    Types::UniversalLabel key;
    int parent = -1;
  };
  struct PropertyDef {
    int owner = -1;
    std::uint16_t tag = 0;
    std::string name;
    PropertyType type = PropertyType::Bytes;
  };

  // The class whose set key is `key` (the label's version byte not
  // compared); null when the dictionary has none.
  const ClassDef* findClass(const Types::UniversalLabel& key) const;
  const ClassDef* classAt(int index) const;
  // The property of `tag` that class `classIndex` or one of its parents
  // has; null when none.
  const PropertyDef* findProperty(int classIndex, std::uint16_t tag) const;
  int classIndex(const ClassDef* def) const;
  // Whether class `classIndex` is `name` or derives from it.
  bool isA(int classIndex, const std::string& name) const;
  bool empty() const { return classes_.empty(); }

  void addClass(ClassDef def);
  void addProperty(PropertyDef def);

 private:
  std::vector<ClassDef> classes_;
  std::vector<PropertyDef> properties_;
  std::map<std::pair<int, std::uint16_t>, std::size_t> byTag_;
};

namespace Loading {
// Reads the binary dictionary file (written at build time by
// make-dictionary) into `dictionary`. Throws IOError when the file cannot
// be read and BadData when it is not a dictionary.
struct BinaryLoader {
  static void load(const std::u16string& path, Dictionary& dictionary);
};
}  // namespace Loading

}  // namespace MXF::SDK::MetaMetadata
