/*
 * Holds the metadata classes and properties in two vectors and answers lookups on them, with a map
 * from owner class and tag to the property's index. Classes refer to their parents by index, and
 * lookups climb that chain until -1. The loader reads the binary file through a bounds-checked
 * cursor, all classes first and then the properties, and hands each record to addClass or
 * addProperty, which check the indexes.
 */
#include "mxfsdk/Dictionary.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "mxfsdk/Exceptions.h"
#include "yulcore/Utf16.h"

namespace MXF::SDK::MetaMetadata {

const Dictionary::ClassDef* Dictionary::findClass(const Types::UniversalLabel& key) const {
  for (const ClassDef& def : classes_)
    if (def.hasKey && def.key.matchesIgnoringVersion(key)) return &def;
  return nullptr;
}

const Dictionary::ClassDef* Dictionary::classAt(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= classes_.size()) return nullptr;
  return &classes_[static_cast<std::size_t>(index)];
}

// Accepts pointers into classes_ only, as findClass and classAt return them; null or a foreign
// pointer gives -1, which findProperty and isA take as "no class".
int Dictionary::classIndex(const ClassDef* def) const {
  if (def == nullptr || classes_.empty() || def < classes_.data() || def >= classes_.data() + classes_.size())
    return -1;
  return static_cast<int>(def - classes_.data());
}

// The class's own property is found before a parent's of the same tag. An index that is not
// negative must lie within classes_.
const Dictionary::PropertyDef* Dictionary::findProperty(int classIndex, std::uint16_t tag) const {
  // Parents come before their children in the file, so the walk ends.
  for (int c = classIndex; c >= 0; c = classes_[static_cast<std::size_t>(c)].parent) {
    const auto found = byTag_.find({c, tag});
    if (found != byTag_.end()) return &properties_[found->second];
  }
  return nullptr;
}

bool Dictionary::isA(int classIndex, const std::string& name) const {
  for (int c = classIndex; c >= 0; c = classes_[static_cast<std::size_t>(c)].parent)
    if (classes_[static_cast<std::size_t>(c)].name == name) return true;
  return false;
}

// A parent's index must be below the new class's own: the class at index 2 may name 0, 1 or -1. So
// every step up the chain lowers the index and no cycle can form.
void Dictionary::addClass(ClassDef def) {
  if (def.parent >= static_cast<int>(classes_.size()) || def.parent < -1)
    throw Exceptions::BadData("dictionary class before its parent");
  classes_.push_back(std::move(def));
}

void Dictionary::addProperty(PropertyDef def) {
  if (def.owner < 0 || def.owner >= static_cast<int>(classes_.size()))
    throw Exceptions::BadData("dictionary property of no class");
  // Taken before the push, the size is the new property's index. When owner and tag repeat, the
  // later property is the one found.
  byTag_[{def.owner, def.tag}] = properties_.size();
  properties_.push_back(std::move(def));
}

namespace Loading {

namespace {
class Cursor {
 public:
  explicit Cursor(const std::vector<char>& bytes) : bytes_(bytes) {}
  const char* Take(std::size_t n) {
    // Comparing with what is left, rather than adding n to at_, cannot overflow, as at_ never
    // passes the size.
    if (bytes_.size() - at_ < n) throw Exceptions::BadData("dictionary file ends early");
    const char* p = bytes_.data() + at_;
    at_ += n;
    return p;
  }
  template <class T>
  T Get() {
    T value;
    // The copy allows values at unaligned offsets; the bytes are taken in the machine's own order.
    std::memcpy(&value, Take(sizeof value), sizeof value);
    return value;
  }
  std::string Name() {
    const auto length = Get<std::uint8_t>();
    return std::string(Take(length), length);
  }

 private:
  const std::vector<char>& bytes_;
  std::size_t at_ = 0;
};
}  // namespace

// Indexes in the file count from its first class, so `dictionary` should be empty. On a throw it
// keeps the records added until then.
void BinaryLoader::load(const std::u16string& path, Dictionary& dictionary) {
  std::ifstream file(yulcore::ToUTF8(path), std::ios::binary);
  if (!file) throw Exceptions::IOError("cannot open the dictionary " + yulcore::ToUTF8(path));
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  Cursor in(bytes);
  if (std::memcmp(in.Take(4), "KMXD", 4) != 0 || in.Get<std::uint32_t>() != 1)
    throw Exceptions::BadData("not a dictionary file");
  const auto classes = in.Get<std::uint32_t>();
  for (std::uint32_t i = 0; i < classes; ++i) {
    Dictionary::ClassDef def;
    def.name = in.Name();
    def.hasKey = in.Get<std::uint8_t>() != 0;
    // The 16 key bytes are present even for a class without a key, so they are read whatever
    // hasKey says.
    std::memcpy(def.key.bytes.data(), in.Take(16), 16);
    def.parent = in.Get<std::int32_t>();
    dictionary.addClass(std::move(def));
  }
  const auto properties = in.Get<std::uint32_t>();
  for (std::uint32_t i = 0; i < properties; ++i) {
    Dictionary::PropertyDef def;
    def.owner = in.Get<std::int32_t>();
    def.tag = in.Get<std::uint16_t>();
    def.name = in.Name();
    const auto type = in.Get<std::uint8_t>();
    // The file stores the enumerator's number, so the order of PropertyType is part of the format
    // and Bytes, 17, must stay the last.
    if (type > static_cast<std::uint8_t>(Dictionary::PropertyType::Bytes))
      throw Exceptions::BadData("dictionary property of an unknown type");
    def.type = static_cast<Dictionary::PropertyType>(type);
    dictionary.addProperty(std::move(def));
  }
}

}  // namespace Loading
}  // namespace MXF::SDK::MetaMetadata
