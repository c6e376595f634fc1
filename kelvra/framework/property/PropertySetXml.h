#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/property/IPropertySet.h"
#include "framework/property/IXML.h"
#include "framework/property/Type.h"

namespace qd::property {

// The XML form of a property set: a PROPERTYSET element of PROPERTY elements
// (by descending atom), each of ENTRY elements (by descending index) holding
// one value element named by the value's type, or a child PROPERTYSET.
// Values of types without a registered Type, and values whose text would not
// read back exactly, travel as raw bytes, so a saved set loads back with the
// same type ids, sizes and bytes. A set with a name the document cannot carry
// is refused before anything is written. The typed access facade keeps one
// of these for its Load, Save and WriteDocType.
class PropertySetXml {
 public:
  // Nesting deeper than this is refused when loading.
  static constexpr int kMaxDepth = 256;
  // Entry indices a file may name: -1 (the default entry) to 65535.
  static constexpr long kMaxItem = 65535;

  PropertySetXml();

  // The set the operations work on (not referenced here; the owner keeps it).
  void SetSet(IPropertySet* set) { set_ = set; }

  // Replaces the set's content with the document read from `input`. The
  // document is read into a set of its own first, so a load that fails
  // leaves the set as it was.
  std::int32_t Load(IXML* input);
  // Writes the set as a PROPERTYSET element; `name`, when given, becomes the
  // root's NAME. The caller has written the header and ends the document.
  std::int32_t Save(IXML* output, const char16_t* name);
  // Writes a document type declaration for the types used in the set.
  std::int32_t WriteDocType(IXML* output);

 private:
  // 0 when every property and type name and every atom value of the set and
  // its children can be written so that it reads back; kErrInvalidAtom
  // otherwise.
  std::int32_t CheckNames(IPropertySet* set, int depth);
  // Whether `text`, the form of the `size` bytes in the value buffer, parses
  // back to those bytes.
  bool TextReadsBack(Type* parser, const char16_t* text, std::size_t length, const AttributeList& attributes,
                     std::int32_t size);
  std::int32_t SaveSet(IPropertySet* set, const char16_t* name);
  std::int32_t SaveProperties(IPropertySet* set);
  std::int32_t LoadSet(IPropertySet* set, int depth);
  // Replaces the attached set's content with that of `loaded`, a set the
  // document was read into.
  std::int32_t Apply(IPropertySet* loaded);
  std::int32_t LoadProperty(IPropertySet* set, QDAtom atom, int depth);
  std::int32_t NextToken(QDAtom* tag, AttributeList* attributes);
  std::int32_t WalkTypes(IPropertySet* set, std::vector<QDAtom>* met, int depth);
  bool Reserve(std::int32_t size);

  IPropertySet* set_ = nullptr;
  IXML* xml_ = nullptr;
  // The read-only properties of the document's outer set, while loading.
  std::vector<QDAtom> readOnly_;
  unsigned char inner_[512] = {};
  std::unique_ptr<unsigned char[]> heap_;
  unsigned char* buffer_ = inner_;
  std::int32_t capacity_ = 512;
  std::int32_t indent_ = 0;
  std::int32_t step_ = 2;
};

}  // namespace qd::property
