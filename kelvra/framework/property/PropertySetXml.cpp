/*
 * Turns a property set into nested XML elements and back, and can write a DOCTYPE for the value
 * types it holds. Saving first walks the whole tree to check its names, then SaveSet and
 * SaveProperties call each other down through child sets, choosing text or raw bytes for a value
 * by parsing the text again. Loading mirrors this with LoadSet and LoadProperty, which fill a
 * temporary set that Apply then moves into the attached one. The XML interface, the indentation
 * and one growing value buffer are shared by these steps, so a value must be finished with, or
 * copied out, before another is read. A set has to be attached before Load, Save or WriteDocType
 * is called.
 */
#include "framework/property/PropertySetXml.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/os/Format.h"
#include "framework/property/Framework.h"
#include "framework/property/ResultCodes.h"
#include "framework/property/Type.h"
#include "framework/property/TypeIds.h"
#include "framework/property/XML.h"
#include "yulcore/Utf16.h"

namespace qd::property {

namespace {

constexpr const char* kNoSet = "no IPropertySet object attached to this IQDPropertySetCast object";

// The local static looks the atom up on first use and keeps it, so the tag checks made while
// loading compare atoms instead of names.
QDAtom PropertyAtom() {
  static const QDAtom atom = QDGetAtom("PROPERTY", true);
  return atom;
}

QDAtom EntryAtom() {
  static const QDAtom atom = QDGetAtom("ENTRY", true);
  return atom;
}

// An atom without a name gives an empty string, so callers can pass the result's c_str() on
// without a null check.
std::u16string AtomText(QDAtom atom) {
  const char* name = QDAtomName(atom);
  return name != nullptr ? yulcore::ToUTF16(name) : std::u16string();
}

// The atom has a name that interns back to the same atom.
const char* NameOf(QDAtom atom) {
  const char* name = QDAtomName(atom);
  if (name == nullptr || QDFindAtom(name) != atom) return nullptr;
  return name;
}

// A type's name is written as an element name and read back up to white
// space, "=", a quote, "/" or ">" and at most 127 bytes: only names of the
// usual letters, digits and "._-:" (and bytes of other scripts) come back.
bool IsWritableTypeName(QDAtom type) {
  const char* name = NameOf(type);
  if (name == nullptr) return false;
  const std::size_t length = std::strlen(name);
  if (length == 0 || length > 127) return false;
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
    const bool other = (c >= '0' && c <= '9') || c == '.' || c == '-';
    // Digits, "." and "-" are accepted after the first character but not as the first one: "D3"
    // passes and "3D" is refused.
    if (!letter && (i == 0 || !other)) return false;
  }
  return true;
}

// A name that travels as text (as UTF-8, at most 127 bytes) and comes back.
bool IsWritableText(const char* name) {
  if (name == nullptr) return false;
  const std::string narrow = name;
  // The trip through UTF-16 and back catches bytes that are not well-formed UTF-8, which would
  // come back changed. The 127 byte limit matches the cut LoadSet makes, so a name accepted here
  // is not shortened on loading.
  return narrow.size() <= 127 && yulcore::ToUTF8(yulcore::ToUTF16(narrow)) == narrow;
}

// A property's name is written as the NAME attribute (escaped) and read back
// from at most 255 units of attribute text.
bool IsWritablePropertyName(QDAtom atom) {
  const char* name = NameOf(atom);
  if (!IsWritableText(name)) return false;
  // Counts the units the attribute takes once escaped, starting with the 5 of "NAME=". The name
  // "a&b" costs 5 + 1 + 5 + 1 = 12. Fifty "&" give 5 + 250 = 255 and still fit, while fifty-one
  // give 260 and are refused, although the name itself is far below 127 bytes.
  std::size_t escaped = std::char_traits<char16_t>::length(u"NAME=");
  for (char16_t u : yulcore::ToUTF16(name))
    escaped += u == u'&' ? 5 : u == u'<' || u == u'>' ? 4 : u == u'"' ? 6 : 1;
  return escaped <= 255;
}

// An atom value is written as its name, the element's text: an empty one
// would read back as an empty value.
bool IsWritableAtomValue(const unsigned char* value, std::int32_t size) {
  if (size != 4) return false;
  QDAtom atom = 0;
  std::memcpy(&atom, value, 4);
  const char* name = NameOf(atom);
  // IsWritableText has to come first: it rejects a null name, which the test of the first
  // character would otherwise dereference.
  return IsWritableText(name) && name[0] != 0;
}

}  // namespace

PropertySetXml::PropertySetXml() = default;

// Makes buffer_ hold at least `size` bytes, rounding up to the next multiple of 256 above it: 513
// becomes 768, and 768 becomes 1024. The old contents are not carried over, and pointers into the
// old heap block die with it. When the allocation fails, the buffer and its capacity stay as they
// were. The buffer does not shrink.
bool PropertySetXml::Reserve(std::int32_t size) {
  if (size <= capacity_) return true;
  const std::int32_t capacity =
      static_cast<std::int32_t>((static_cast<std::int64_t>(size) + 256) & ~std::int64_t{255});
  std::unique_ptr<unsigned char[]> block(
      new (std::nothrow) unsigned char[static_cast<std::size_t>(capacity)]);
  if (!block) return false;
  heap_ = std::move(block);
  buffer_ = heap_.get();
  capacity_ = capacity;
  return true;
}

// ---------------------------------------------------------------- saving

std::int32_t PropertySetXml::Save(IXML* output, const char16_t* name) {
  if (output == nullptr) {
    return QDReportError(
        kErrInvalidArgument, __FILE__, __LINE__,
        "the 'output' interface pointer is zero in call to QDPropertySetCast::Save(IXML *output)");
  }
  if (set_ == nullptr) return QDReportError(kErrNoValue, __FILE__, __LINE__, kNoSet);
  xml_ = output;
  // A set whose names the document cannot carry is refused before anything
  // is written, rather than saved in a form that would not load back.
  const std::int32_t rc = CheckNames(set_, 0);
  if (rc < 0) {
    return QDReportError(rc, __FILE__, __LINE__,
                         "the property set holds a name that its XML form cannot carry");
  }
  return SaveSet(set_, name);
}

// Dry run over what SaveProperties would write, recursing into child sets. An entry that cannot be
// read is passed over here, just as the save leaves it out, so it does not make the set unsavable.
std::int32_t PropertySetXml::CheckNames(IPropertySet* set, int depth) {
  // The outer set is depth 0, so sets down to depth 256 pass and one at 257 is refused, the same
  // limit LoadSet applies. It also ends the recursion for a set that contains itself.
  if (depth > kMaxDepth) return kErrXmlUnexpectedStartTag;
  std::int32_t rc = set->BeginEnum();
  if (rc < 0) return rc;
  rc = 0;
  const std::int32_t count = set->GetPropCount();
  for (std::int32_t p = 0; p < count && rc >= 0; ++p) {
    std::int32_t entries = 0;
    QDAtom atom = 0;
    if (set->GetPropInfo(p, &entries, &atom) < 0 || entries < 0) continue;
    // Index `entries` reads the default entry, when there is one.
    QDAtom defaultType = 0, defaultAtom = 0;
    std::int32_t defaultSize = 0;
    // A property with neither entries nor a default entry produces no element, so its name does
    // not matter and is not checked.
    if (entries == 0 && set->GetPropByIndex(p, &defaultType, 0, &defaultAtom, nullptr, &defaultSize) < 0)
      continue;
    if (!IsWritablePropertyName(atom)) rc = kErrInvalidAtom;
    for (std::int32_t e = 0; e <= entries && rc >= 0; ++e) {
      QDAtom type = 0, entryAtom = 0;
      std::int32_t size = 0;
      if (set->GetPropByIndex(p, &type, e, &entryAtom, nullptr, &size) < 0) continue;
      // The first read fetches just the type and size. An atom of another width is turned down at
      // this point, before its value is read into the small pointer-sized array.
      if (type == kTypeAtom && size != 4) {
        rc = kErrInvalidAtom;
      } else if (type == kTypePropertySet || type == kTypeAtom) {
        unsigned char value[kPointerValueSize] = {};
        // `size` goes in as the room available and comes back as the size of the value, so it has
        // to be set again before this second read.
        size = kPointerValueSize;
        if (set->GetPropByIndex(p, &type, e, &entryAtom, value, &size) < 0) continue;
        if (type == kTypeAtom) {
          if (!IsWritableAtomValue(value, size)) rc = kErrInvalidAtom;
          continue;
        }
        IPropertySet* child = nullptr;
        std::memcpy(&child, value, sizeof child);
        if (child == nullptr) continue;
        rc = CheckNames(child, depth + 1);
        // Reading a child set hands out a reference, which is given back here whether or not the
        // check of the child succeeded.
        child->Release();
      } else if (!IsWritableTypeName(type)) {
        rc = kErrInvalidAtom;
      }
    }
  }
  // Errors inside the loops are kept in `rc` instead of being returned, so that the enumeration
  // begun above is also ended on failure.
  set->EndEnum();
  return rc;
}

// Parses the text once for its size and once for its bytes, then compares them with the original
// value. That original must still be in buffer_, so the parsed copy goes into a vector of its own.
// Parse is given no length, so `text` has to end in a zero unit.
bool PropertySetXml::TextReadsBack(Type* parser, const char16_t* text, std::size_t length,
                                   const AttributeList& attributes, std::int32_t size) {
  // The reader takes an element without text as an empty value, and hands a
  // value's text on up to its first zero unit.
  if (length == 0) return size == 0;
  if (std::char_traits<char16_t>::find(text, length, u'\0') != nullptr) return false;
  std::int32_t parsed = 0;
  if (parser->Parse(text, nullptr, &parsed, &attributes) < 0 || parsed != size) return false;
  // At least one byte is allocated, so that an empty value still gives Parse a real pointer. With
  // a null pointer, as in the call above, it is asked for the size alone.
  std::vector<unsigned char> back(static_cast<std::size_t>(std::max(parsed, 1)));
  std::int32_t capacity = parsed;
  if (parser->Parse(text, back.data(), &capacity, &attributes) < 0) return false;
  return size == 0 || std::memcmp(back.data(), buffer_, static_cast<std::size_t>(size)) == 0;
}

// Writes one PROPERTYSET element with everything in it, and is called again by SaveProperties for
// child sets. The enumeration is ended on each way out once it has begun.
std::int32_t PropertySetXml::SaveSet(IPropertySet* set, const char16_t* name) {
  std::int32_t rc = set->BeginEnum();
  if (rc < 0) return rc;
  PropertySetState state;
  rc = set->GetState(&state);
  if (rc < 0) {
    set->EndEnum();
    return rc;
  }
  AttributeList attributes;
  if (name != nullptr) attributes.Set(u"NAME", name);
  if (state.stateBits & 1u) attributes.Set(u"READONLY", u"true");
  rc = xml_->StartElement(kTypePropertySet, &attributes);
  if (rc < 0) {
    set->EndEnum();
    return rc;
  }
  const bool hasProperties = state.propertyCount > 0;
  indent_ += step_;
  std::int32_t failure = 0;
  if (hasProperties) failure = SaveProperties(set);
  set->EndEnum();
  indent_ -= step_;
  if (hasProperties) xml_->NewLine(indent_);
  rc = xml_->EndElement(kTypePropertySet);
  // The end tag is written even when a property failed, and the earlier failure is reported in
  // preference to the result of the end tag.
  return failure < 0 ? failure : rc;
}

// Walks properties and entries from the highest index down. With entries 0 and 2 set and a default
// present, `entries` is 3: ITEM="2" is written first, index 1 is skipped as a gap, then comes an
// ENTRY without ITEM for 0, and ITEM="-1" last.
std::int32_t PropertySetXml::SaveProperties(IPropertySet* set) {
  const std::int32_t count = set->GetPropCount();
  for (std::int32_t p = count - 1; p >= 0; --p) {
    std::int32_t entries = 0;
    QDAtom atom = 0;
    if (set->GetPropInfo(p, &entries, &atom) < 0 || entries < 0) continue;
    // The default entry (what any index without an entry of its own reads)
    // goes out last, as ITEM="-1"; gaps are left out rather than written as
    // copies of it.
    QDAtom defaultType = 0, defaultAtom = 0;
    std::int32_t defaultSize = 0;
    const bool hasDefault =
        set->GetPropByIndex(p, &defaultType, entries, &defaultAtom, nullptr, &defaultSize) >= 0;
    // Gaps are counted too, so this decides the layout and is not the number of ENTRY elements
    // written. With a total of 1 the entry stays on the line of its PROPERTY.
    const std::int32_t elements = entries + (hasDefault ? 1 : 0);
    if (elements == 0) continue;
    xml_->NewLine(indent_);
    AttributeList nameAttribute;
    nameAttribute.Set(u"NAME", AtomText(atom).c_str());
    std::int32_t rc = xml_->StartElement(PropertyAtom(), &nameAttribute);
    if (rc < 0) return rc;
    if (elements > 1) {
      indent_ += step_;
      xml_->NewLine(indent_);
    }
    const std::int32_t last = hasDefault ? -1 : 0;
    for (std::int32_t e = entries - 1; e >= last; --e) {
      // GetPropByIndex would answer for a gap with the default entry, so GetEntryAt is asked first
      // whether the index has an entry of its own. The default itself is read through index
      // `entries`, which lies just past the last one.
      if (e >= 0 && set->GetEntryAt(p, e, nullptr, nullptr) < 0) continue;
      const std::int32_t at = e >= 0 ? e : entries;
      QDAtom type = 0, entryAtom = 0;
      std::int32_t size = 0;
      if (set->GetPropByIndex(p, &type, at, &entryAtom, nullptr, &size) < 0) continue;
      if (!Reserve(size)) return kErrOutOfMemory;
      // The whole capacity is offered, and the call replaces it with the actual size, which the
      // formatting below relies on.
      size = capacity_;
      if (set->GetPropByIndex(p, &type, at, &entryAtom, buffer_, &size) < 0) continue;
      const bool child = type == kTypePropertySet;
      IPropertySet* childSet = nullptr;
      if (child) {
        // The pointer is copied out at once because saving the child uses buffer_ for its own
        // values and may replace the block. From here on the reference has to be released on every
        // path.
        std::memcpy(&childSet, buffer_, sizeof childSet);
        if (childSet == nullptr) continue;
      }
      AttributeList entryAttributes;
      // Entry 0 goes without an ITEM attribute, which LoadProperty reads as index 0.
      if (e != 0) {
        char16_t digits[16];
        qd::os::FormatWideString(digits, 16, u"%d", e);
        entryAttributes.Set(u"ITEM", digits);
      }
      Type* parser = nullptr;
      AttributeList valueAttributes;
      std::u16string text;
      if (!child) {
        parser = FindType(type);
        // Text is prepared before the ENTRY element is started, because the outcome decides
        // whether that element gets a RAWDATA attribute. Format is called first for the length and
        // then for the text, and the string is cut to the length the second call reports.
        if (parser != nullptr && !parser->IsRawData() && !parser->IsEmptyElement() && type != kTypeData) {
          parser->GetAttributes(buffer_, size, &valueAttributes);
          std::int32_t length = 0;
          parser->Format(nullptr, &length, buffer_, size);
          text.assign(static_cast<std::size_t>(std::max(length, 0)) + 1, u'\0');
          length = static_cast<std::int32_t>(text.size());
          parser->Format(text.data(), &length, buffer_, size);
          text.resize(static_cast<std::size_t>(std::max(length, 0)));
          // A value whose text would not read back to the same bytes (a zero
          // unit in a string, a width its text cannot tell) travels as its
          // raw bytes, which always do. An atom's bytes mean nothing outside
          // this process: one whose name cannot travel is refused.
          if (!TextReadsBack(parser, text.data(), text.size(), valueAttributes, size)) {
            if (type == kTypeAtom) return kErrInvalidAtom;
            parser = nullptr;
            valueAttributes = AttributeList();
          }
        }
        if (parser == nullptr) parser = FindType(kTypeData);
        if (parser == nullptr) return kErrNoValue;
        // The value element keeps the real type name even when its content is raw bytes. RAWDATA
        // tells LoadProperty to parse with the kTypeData parser and still store the value under
        // the type the element names.
        if (parser->IsRawData()) entryAttributes.Set(u"RAWDATA", u"true");
      }
      rc = xml_->StartElement(EntryAtom(), &entryAttributes);
      if (rc < 0) {
        if (childSet != nullptr) childSet->Release();
        return rc;
      }
      if (child) {
        indent_ += step_;
        std::u16string childName = AtomText(atom);
        // The child's name is taken from the property that holds it. Loading does not read the
        // NAME of a PROPERTYSET, so cutting it to 128 units loses nothing on the way back.
        if (childName.size() > 128) childName.resize(128);
        rc = SaveSet(childSet, childName.c_str());
        indent_ -= step_;
        childSet->Release();
        if (rc < 0) return rc;
      } else {
        // Attributes of a text value were already fetched above, where the check of the text
        // needed them. Raw values skipped that step and get theirs here.
        if (parser->IsRawData()) parser->GetAttributes(buffer_, size, &valueAttributes);
        rc = xml_->StartElement(type, &valueAttributes);
        if (rc < 0) return rc;
        if (!parser->IsEmptyElement()) {
          if (type == kTypeData) {
            rc = xml_->WriteHex(buffer_, size);
          } else if (parser->IsRawData()) {
            std::int32_t length = 0;
            parser->Format(nullptr, &length, buffer_, size);
            std::u16string raw(static_cast<std::size_t>(std::max(length, 0)) + 1, u'\0');
            length = static_cast<std::int32_t>(raw.size());
            parser->Format(raw.data(), &length, buffer_, size);
            raw.resize(static_cast<std::size_t>(std::max(length, 0)));
            rc = xml_->WriteText(raw.c_str());
          } else {
            // Text values are written to read back exactly, white space
            // included.
            auto* engine = dynamic_cast<XML*>(xml_);
            if (engine != nullptr) {
              rc = engine->WriteTextExact(text.data(), text.size());
            } else {
              rc = xml_->WriteText(text.c_str());
            }
          }
          if (rc < 0) return rc;
          rc = xml_->EndElement(type);
          if (rc < 0) return rc;
        }
      }
      rc = xml_->EndElement(EntryAtom());
      // No line break follows the last entry, because the one before the PROPERTY end tag, at the
      // outer indentation, takes its place.
      if (elements > 1 && e != last) xml_->NewLine(indent_);
      if (rc < 0) return rc;
    }
    if (elements > 1) {
      indent_ -= step_;
      xml_->NewLine(indent_);
    }
    rc = xml_->EndElement(PropertyAtom());
    if (rc < 0) return rc;
  }
  return 0;
}

// --------------------------------------------------------------- loading

std::int32_t PropertySetXml::NextToken(QDAtom* tag, AttributeList* attributes) {
  // Passes over text between elements, such as line breaks and indentation, and returns the first
  // other token or error. The text belongs to the caller of ReadToken, so it is freed on each
  // turn. A value's own text must not be read through here, as it would be lost.
  for (;;) {
    char16_t* text = nullptr;
    const std::int32_t rc = xml_->ReadToken(tag, attributes, &text);
    delete[] text;
    if (rc != kXmlText) return rc;
  }
}

std::int32_t PropertySetXml::Load(IXML* input) {
  if (input == nullptr) {
    return QDReportError(
        kErrInvalidArgument, __FILE__, __LINE__,
        "the 'input' interface pointer is zero in call to QDPropertySetCast::Load(IXML *input)");
  }
  if (set_ == nullptr) return QDReportError(kErrNoValue, __FILE__, __LINE__, kNoSet);
  xml_ = input;
  QDAtom tag = 0;
  AttributeList attributes;
  std::int32_t rc = NextToken(&tag, &attributes);
  if (rc == kXmlEndTag) return kErrXmlBadSlash;
  if (rc != 0) return rc;
  if (tag != kTypePropertySet) return kErrXmlUnexpectedStartTag;
  const bool readOnly = attributes.Get("READONLY") != nullptr;
  // The document goes into a set of its own, so one that fails to parse does not reach the
  // attached set.
  IPropertySet* loaded = CreatePropertySet();
  if (loaded == nullptr) return kErrOutOfMemory;
  // Names left over from an earlier load would otherwise be marked read-only in this one.
  readOnly_.clear();
  rc = LoadSet(loaded, 0);
  if (rc == 0) rc = Apply(loaded);
  // Atom 0 addresses the set as a whole. The mark is set after Apply, once the values are in
  // place.
  if (rc == 0 && readOnly) rc = set_->SetReadOnly(0, true);
  loaded->Release();
  return rc;
}

// Replaces the content of set_ in three steps: clear it, store the values, then mark the read-only
// properties. The marks come last so that no value is stored into a property already marked.
std::int32_t PropertySetXml::Apply(IPropertySet* loaded) {
  set_->Clear();
  std::vector<unsigned char> value;
  // Entry by entry as the document gave them, the default entry (-1) and
  // gaps included; child sets were made for this document alone and are
  // taken over, not copied.
  for (std::int32_t p = 0; p < loaded->GetPropCount(); ++p) {
    std::int32_t entries = 0;
    QDAtom atom = 0;
    loaded->GetPropInfo(p, &entries, &atom);
    for (std::int32_t e = -1; e < entries; ++e) {
      QDAtom type = 0;
      std::int32_t size = 0;
      // For -1 the default entry is asked for directly. Other indices go through GetEntryAt, which
      // reports a gap as not found, so gaps stay gaps instead of being filled with copies of the
      // default.
      const std::int32_t found = e < 0 ? loaded->GetPropByIndex(p, &type, e, nullptr, nullptr, &size)
                                       : loaded->GetEntryAt(p, e, &type, &size);
      if (found != kOk) continue;
      // The extra byte keeps data() a usable pointer when the value is empty.
      value.resize(static_cast<std::size_t>(size) + 1);
      std::int32_t read = size;
      if (loaded->GetPropByIndex(p, &type, e, nullptr, value.data(), &read) != kOk) continue;
      const std::int32_t rc = set_->SetProp(type, e, atom, value.data(), read);
      // The read above returned a reference to the child. It is released before `rc` is looked at,
      // so a failed store does not leak it.
      if (type == kTypePropertySet && read == kPointerValueSize) {
        IPropertySet* child = nullptr;
        std::memcpy(&child, value.data(), sizeof child);
        if (child != nullptr) child->Release();
      }
      if (rc < 0) return rc;
    }
  }
  for (const QDAtom atom : readOnly_) {
    const std::int32_t rc = set_->SetReadOnly(atom, true);
    if (rc < 0) return rc;
  }
  return kOk;
}

// Expects the set's start tag to have been read already, and consumes everything up to and
// including the matching end tag. Just PROPERTY elements with a NAME are accepted directly inside.
std::int32_t PropertySetXml::LoadSet(IPropertySet* set, int depth) {
  if (depth > kMaxDepth) return kErrXmlUnexpectedStartTag;
  for (;;) {
    QDAtom tag = 0;
    AttributeList attributes;
    std::int32_t rc = NextToken(&tag, &attributes);
    if (rc == kXmlEndTag) return tag == kTypePropertySet ? 0 : kErrXmlUnexpectedEndTag;
    if (rc != 0) return rc;
    if (tag != PropertyAtom()) return kErrXmlUnexpectedStartTag;
    const char16_t* name = attributes.Get("NAME");
    if (name == nullptr) return kErrXmlUnexpectedStartTag;
    std::string narrow = yulcore::ToUTF8(name);
    if (narrow.size() > 127) narrow.resize(127);
    const QDAtom atom = QDGetInputAtom(narrow.c_str());
    if (atom < 0) return kErrOutOfMemory;
    // Atom 0 ("UNKNOWN") stands for the set itself, never for one of its
    // properties: read-only would apply to the whole set, and the binary
    // form stores no property of that atom.
    if (atom == 0) return kErrInvalidAtom;
    // The values are loaded before the READONLY attribute is acted on, so the property is marked
    // after it has been filled.
    rc = LoadProperty(set, atom, depth);
    if (rc != 0) return rc;
    // The presence of the attribute counts, not its text.
    if (attributes.Get("READONLY") != nullptr) {
      set->SetReadOnly(atom, true);
      // Apply copies the outer set's values one by one and these marks do not travel with them, so
      // they are noted for it. Child sets are handed over as whole objects and keep their own
      // marks, hence the test for depth 0.
      if (depth == 0) readOnly_.push_back(atom);
    }
  }
}

// Reads ENTRY elements up to the end tag of the property whose start tag LoadSet has consumed.
// Each entry holds at most one value, stored in `set` as soon as it has been parsed.
std::int32_t PropertySetXml::LoadProperty(IPropertySet* set, QDAtom atom, int depth) {
  for (;;) {
    QDAtom tag = 0;
    AttributeList entryAttributes;
    std::int32_t rc = NextToken(&tag, &entryAttributes);
    if (rc == kXmlEndTag) return tag == PropertyAtom() ? 0 : kErrXmlUnexpectedEndTag;
    if (rc != 0) return rc;
    if (tag != EntryAtom()) return kErrXmlUnexpectedStartTag;
    long index = 0;
    if (const char16_t* item = entryAttributes.Get("ITEM")) {
      const std::string digits = yulcore::ToUTF8(item);
      // strtol reports overflow through errno alone and does not reset it on success, so it is
      // cleared first.
      errno = 0;
      char* end = nullptr;
      // Base 0 lets the text choose its notation: "0x10" is entry 16 and "010" is entry 8. "12a"
      // stops at the "a" and is refused by the test of `*end`, and an empty text by the test
      // against the start.
      index = std::strtol(digits.c_str(), &end, 0);
      // A file names entries -1 to 65535, as a whole number; anything else
      // is refused rather than read as some other entry or making the set
      // allocate that many slots.
      if (end == digits.c_str() || *end != 0 || errno == ERANGE || index < -1 || index > kMaxItem)
        return kErrIndexOutOfRange;
    }
    QDAtom valueTag = 0;
    AttributeList valueAttributes;
    rc = NextToken(&valueTag, &valueAttributes);
    // An ENTRY without a value element is accepted and stores nothing.
    if (rc == kXmlEndTag) {
      if (valueTag != EntryAtom()) return kErrXmlUnexpectedEndTag;
      continue;
    }
    if (rc != kXmlStartTag && rc != kXmlEmptyElement) return rc;
    const bool empty = rc == kXmlEmptyElement;
    const std::int32_t entry = static_cast<std::int32_t>(index);
    if (valueTag == kTypePropertySet) {
      IPropertySet* child = CreatePropertySet();
      if (child == nullptr) return kErrOutOfMemory;
      if (!empty) {
        rc = LoadSet(child, depth + 1);
        if (rc != 0) {
          child->Release();
          return rc;
        }
      }
      rc = set->SetProp(kTypePropertySet, entry, atom, &child, kPointerValueSize);
      // The set holds its own reference once SetProp has succeeded, so the one from
      // CreatePropertySet is dropped here, on failure as well.
      child->Release();
      if (rc < 0) return rc;
    } else {
      Type* parser = nullptr;
      // RAWDATA counts on either the ENTRY or the value element. A type without a registered
      // parser falls back to the same kTypeData parser even without the mark. In both cases the
      // value is stored under the type given by the tag.
      if (valueAttributes.Get("RAWDATA") == nullptr && entryAttributes.Get("RAWDATA") == nullptr) {
        parser = FindType(valueTag);
      }
      if (parser == nullptr) parser = FindType(kTypeData);
      if (parser == nullptr) return kErrNoValue;
      if (empty) {
        // <STRING/> is an empty value, as an element without text is.
        rc = set->SetProp(valueTag, entry, atom, u"", 0);
        if (rc < 0) return rc;
      } else {
        char16_t* text = nullptr;
        QDAtom endTag = 0;
        AttributeList scratch;
        // ReadToken is called directly because text at this point is the value, which NextToken
        // would throw away.
        rc = xml_->ReadToken(&endTag, &scratch, &text);
        if (rc == kXmlText) {
          std::int32_t size = 0;
          // The first pass yields the size, so the buffer can grow before the second pass fills
          // it. The text is needed by both passes, and is freed before the error check so that
          // failures release it too.
          std::int32_t prc = parser->Parse(text, nullptr, &size, &valueAttributes);
          if (prc >= 0 && !Reserve(size)) prc = kErrOutOfMemory;
          if (prc >= 0) {
            std::int32_t capacity = capacity_;
            prc = parser->Parse(text, buffer_, &capacity, &valueAttributes);
          }
          delete[] text;
          if (prc < 0) return prc;
          rc = set->SetProp(valueTag, entry, atom, buffer_, size);
          if (rc < 0) return rc;
          // Moves on to the value's end tag, whose name is checked below together with that of an
          // element without text.
          rc = NextToken(&endTag, &scratch);
          if (rc == kXmlStartTag || rc == kXmlEmptyElement) return kErrXmlStartTagInValue;
          if (rc != kXmlEndTag) return rc;
        } else if (rc == kXmlEndTag) {
          rc = set->SetProp(valueTag, entry, atom, u"", 0);
          if (rc < 0) return rc;
        } else if (rc == kXmlStartTag || rc == kXmlEmptyElement) {
          return kErrXmlStartTagInValue;
        } else {
          return rc;
        }
        if (endTag != valueTag) return kErrXmlUnexpectedEndTag;
      }
    }
    QDAtom closing = 0;
    AttributeList scratch;
    // After the value only the end tag of the ENTRY may follow. A second value element is an
    // error, not a replacement for the first.
    rc = NextToken(&closing, &scratch);
    if (rc == kXmlStartTag || rc == kXmlEmptyElement) return kErrXmlStartTagInValue;
    if (rc != kXmlEndTag) return rc;
    if (closing != EntryAtom()) return kErrXmlUnexpectedEndTag;
  }
}

// ------------------------------------------------------ type declaration

std::int32_t PropertySetXml::WriteDocType(IXML* output) {
  if (output == nullptr) return kErrInvalidArgument;
  if (set_ == nullptr) return QDReportError(kErrNoValue, __FILE__, __LINE__, kNoSet);
  xml_ = output;
  std::int32_t rc = xml_->WriteRawA("<!DOCTYPE Brasket:PropertySet [\r\n");
  if (rc < 0) return rc;
  // Types already declared, kept sorted and shared by the whole recursion, so a type used in
  // several child sets is declared once.
  std::vector<QDAtom> met;
  const std::int32_t walk = WalkTypes(set_, &met, 0);
  // The declaration is closed even when the walk failed, and the walk's error is the one returned.
  rc = xml_->WriteRawA("]>\r\n");
  return walk < 0 ? walk : rc;
}

// Prints the DTD text of each type not met before, descending into child sets instead of declaring
// them.
std::int32_t PropertySetXml::WalkTypes(IPropertySet* set, std::vector<QDAtom>* met, int depth) {
  // Unlike the check before saving, too deep a nesting is no error here: the walk just goes no
  // further down.
  if (depth > kMaxDepth) return 0;
  if (set->BeginEnum() < 0) return 0;
  PropertySetState state;
  std::int32_t result = 0;
  if (set->GetState(&state) >= 0 && state.propertyCount > 0) {
    for (std::int32_t p = set->GetPropCount() - 1; p >= 0 && result >= 0; --p) {
      std::int32_t entries = 0;
      QDAtom atom = 0;
      if (set->GetPropInfo(p, &entries, &atom) < 0) continue;
      for (std::int32_t e = entries - 1; e >= 0 && result >= 0; --e) {
        QDAtom type = 0;
        unsigned char value[kPointerValueSize] = {};
        std::int32_t size = kPointerValueSize;
        if (set->GetPropByIndex(p, &type, e, &atom, value, &size) < 0) break;
        if (type == kTypePropertySet) {
          IPropertySet* child = nullptr;
          std::memcpy(&child, value, sizeof child);
          if (child != nullptr) {
            result = WalkTypes(child, met, depth + 1);
            child->Release();
          }
          continue;
        }
        auto at = std::lower_bound(met->begin(), met->end(), type);
        if (at != met->end() && *at == type) continue;
        // lower_bound gave the place that keeps the list sorted, which the binary searches depend
        // on. The insertion invalidates `at`, so the place for kTypeData is searched afresh below.
        met->insert(at, type);
        Type* described = FindType(type);
        // Types without a description share the declaration of kTypeData. The first of them adds
        // and prints it, and a second one finds it in the list and prints nothing.
        if (described == nullptr) {
          auto data = std::lower_bound(met->begin(), met->end(), kTypeData);
          if (data != met->end() && *data == kTypeData) continue;
          met->insert(data, kTypeData);
          described = FindType(kTypeData);
          if (described == nullptr) {
            result = kErrNoValue;
            break;
          }
        }
        const char* dtd = nullptr;
        result = described->GetDTD(&dtd);
        if (result < 0) break;
        result = xml_->PrintRawA("\t%s\r\n", dtd != nullptr ? dtd : "");
      }
    }
  }
  set->EndEnum();
  return result;
}

}  // namespace qd::property
