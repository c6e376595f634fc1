#pragma once
// The records of the metadata library: schemas, their properties and the
// primitive types of property values.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yulmetadata {

// The kinds of a property's value; the numbers are stored by callers.
enum class PrimitiveType {
  kInteger = 0,
  kRating = 1,
  kReal = 2,
  kBoolean = 3,
  kDate = 4,
  kClosedChoice = 5,
  kOpenChoice = 6,
  kText = 7,
  kLocalizedText = 8,
};

// The `type` attribute of definition files ("integer" ... "localizedtext");
// nothing for a name the library does not know.
std::optional<PrimitiveType> PrimitiveTypeFromName(std::string_view name);
const char* PrimitiveTypeName(PrimitiveType type);

struct PropertyDefinition {
  std::string name;      // UTF-8, the XMP property name
  std::string category;  // "internal" (computed, read-only) or "external"
  std::string label;     // a localisation key with its default text
  PrimitiveType type = PrimitiveType::kText;
  std::optional<double> min;
  // Set on properties read from a user's definition file.
  bool custom = true;
  // A struct: the name of its type (an `xmp_type` of the definition file)
  // and that type's fields, each a property of a primitive type. Its fields
  // are the leaves; `type` means nothing then. Empty for a simple value.
  std::string typeName;
  std::vector<std::shared_ptr<PropertyDefinition>> fields;
};
using PropertyDefinitionPtr = std::shared_ptr<PropertyDefinition>;

struct SchemaDefinition {
  std::u16string name;       // names the schema's definition file
  std::string prefix;        // UTF-8
  std::string namespaceURI;  // UTF-8; equal texts mean the same schema
  std::string label;
  std::vector<PropertyDefinitionPtr> properties;
  bool custom = true;
};
using SchemaDefinitionPtr = std::shared_ptr<SchemaDefinition>;
using SchemaDefinitions = std::vector<SchemaDefinitionPtr>;

// A type a definition file declares (`xmp_type` and its `xmp_field`s), kept
// as written so a rewritten file still declares it: the attributes of the
// element, then those of each field, in document order.
struct TypeDefinition {
  using Attributes = std::vector<std::pair<std::string, std::string>>;  // UTF-8
  Attributes attributes;
  std::vector<Attributes> fields;
};
using TypeDefinitionPtr = std::shared_ptr<TypeDefinition>;
using TypeDefinitions = std::vector<TypeDefinitionPtr>;

}  // namespace yulmetadata
