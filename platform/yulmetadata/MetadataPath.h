#pragma once
// Metadata paths: how views and providers name one property of a schema,
// and reading and writing its value in an XMP object.

#include <compare>
#include <optional>
#include <string>
#include <vector>

#include "xmp/XMP.h"
#include "yulmetadata/SchemaDefinition.h"

namespace yulmetadata {

struct Path {
  bool internal = false;    // a computed property, never written to a file
  std::string namespace_;   // the schema's namespace URI, UTF-8
  std::string description;  // the qualified XMP path ("xmpDM:scene", "kv:lens/kv:model")
  std::string entry_name;   // the property's (or the struct field's) name in its definition
  int parent_id = -1;       // -1 for a property of the schema itself, else the index of
                            // the struct property among the schema's properties

  // Paths order by namespace, then description.
  friend std::strong_ordering operator<=>(const Path& a, const Path& b) {
    if (auto c = a.namespace_ <=> b.namespace_; c != 0) return c;
    return a.description <=> b.description;
  }
  friend bool operator==(const Path& a, const Path& b) {
    return a.namespace_ == b.namespace_ && a.description == b.description;
  }
};

// One path per property of the schema, in the definition's order.
std::vector<Path> ChildPaths(const SchemaDefinition& schema);
// The paths that name single values: a simple property's path, and for a
// struct property one path per field of its type, in the definition's
// order.
std::vector<Path> DescendantLeafPaths(const SchemaDefinition& schema);
// The definition behind a path (a struct field's for a field's path); null
// when the schema has none of that name. A struct's path has no primitive
// type.
PropertyDefinitionPtr PathEntryDefinition(const SchemaDefinition& schema, const Path& path);
std::optional<PrimitiveType> PrimitiveTypeOfPath(const SchemaDefinition& schema, const Path& path);

// The value's text: "True"/"False" for booleans, dates as stored, the
// default language's text of a localised text, array items joined by "; ".
// Nothing when the property is absent.
std::optional<std::string> GetValue(const SXMPMeta& xmp, const Path& path);
std::optional<double> GetRealValue(const SXMPMeta& xmp, const Path& path);
// Sets a simple value (UTF-8 text, or a real number in the XMP's text form).
// False when the XMP layer refuses (an unregistered namespace, say).
bool SetValue(SXMPMeta& xmp, const Path& path, const std::string& text);
bool SetValue(SXMPMeta& xmp, const Path& path, double value);

// Whether writing XMP is switched off for the process (a read-only
// installation); tests switch it.
bool IsXMPWritingDisabled();
void SetXMPWritingDisabled(bool disabled);

}  // namespace yulmetadata
