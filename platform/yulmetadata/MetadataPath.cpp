/*
 * Flattens a schema's properties into qualified paths and uses one such path to read or write a
 * value in an XMP object. ChildPaths makes one path per property, and DescendantLeafPaths replaces
 * each struct's path by those of its fields, whose parent_id later leads PathEntryDefinition back
 * to the right definition. The number forms of reading and writing go through the text forms,
 * where whatever the XMP layer throws ends as an empty result or false.
 */
#include "yulmetadata/MetadataPath.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace yulmetadata {

namespace {

// Atomic, so threads may switch and ask without a lock. SetValue does not consult it.
std::atomic<bool> writingDisabled{false};

}  // namespace

std::vector<Path> ChildPaths(const SchemaDefinition& schema) {
  std::vector<Path> paths;
  paths.reserve(schema.properties.size());
  for (const auto& property : schema.properties) {
    if (!property) continue;
    Path path;
    path.internal = property->category == "internal";
    path.namespace_ = schema.namespaceURI;
    // The XMP layer names a property by its qualified path.
    path.description = schema.prefix + ":" + property->name;
    path.entry_name = property->name;
    paths.push_back(std::move(path));
  }
  return paths;
}

std::vector<Path> DescendantLeafPaths(const SchemaDefinition& schema) {
  std::vector<Path> children = ChildPaths(schema);
  std::vector<Path> leaves;
  leaves.reserve(children.size());
  // ChildPaths leaves out null properties: walk both side by side.
  std::size_t child = 0;
  // The index counts null properties too, because parent_id must index schema.properties, while
  // child advances only for those ChildPaths kept. With a null first and a struct second, the
  // struct has index 1 but child 0.
  for (std::size_t index = 0; index < schema.properties.size(); ++index) {
    const PropertyDefinitionPtr& property = schema.properties[index];
    if (!property) continue;
    Path& path = children[child++];
    if (property->fields.empty()) {
      leaves.push_back(std::move(path));
      continue;
    }
    // A struct field's qualified path, in the schema's namespace.
    for (const auto& field : property->fields) {
      Path leaf;
      leaf.internal = field->category == "internal";
      leaf.namespace_ = schema.namespaceURI;
      leaf.description = path.description + "/" + schema.prefix + ":" + field->name;
      leaf.entry_name = field->name;
      leaf.parent_id = static_cast<int>(index);
      leaves.push_back(std::move(leaf));
    }
  }
  return leaves;
}

PropertyDefinitionPtr PathEntryDefinition(const SchemaDefinition& schema, const Path& path) {
  if (path.namespace_ != schema.namespaceURI) return nullptr;
  if (path.parent_id >= 0) {
    // A path can outlive the definition it was made from, and another schema of the same URI may
    // have fewer properties.
    if (static_cast<std::size_t>(path.parent_id) >= schema.properties.size()) return nullptr;
    const PropertyDefinitionPtr& parent = schema.properties[static_cast<std::size_t>(path.parent_id)];
    if (!parent) return nullptr;
    for (const auto& field : parent->fields)
      if (field->name == path.entry_name) return field;
    return nullptr;
  }
  for (const auto& property : schema.properties)
    if (property && property->name == path.entry_name) return property;
  return nullptr;
}

std::optional<PrimitiveType> PrimitiveTypeOfPath(const SchemaDefinition& schema, const Path& path) {
  // A struct holds no value of its own.
  if (auto definition = PathEntryDefinition(schema, path); definition && definition->fields.empty())
    return definition->type;
  return std::nullopt;
}

std::optional<std::string> GetValue(const SXMPMeta& xmp, const Path& path) {
  const char* ns = path.namespace_.c_str();
  const char* name = path.description.c_str();
  try {
    std::string value;
    XMP_OptionBits options = 0;
    if (!xmp.GetProperty(ns, name, &value, &options)) return std::nullopt;
    // Alternative text is an array as well, so it must be tested before the plain array case,
    // which would join the texts of all languages. Without a default text the value falls through
    // to that case.
    if ((options & kXMP_PropArrayIsAltText) != 0) {
      std::string lang;
      if (xmp.GetLocalizedText(ns, name, "", "x-default", &lang, &value, nullptr)) return value;
    }
    if ((options & kXMP_PropValueIsArray) != 0) {
      std::string joined;
      const XMP_Index count = xmp.CountArrayItems(ns, name);
      // XMP counts array items from 1, so the last index is count itself.
      for (XMP_Index i = 1; i <= count; ++i) {
        std::string item;
        if (!xmp.GetArrayItem(ns, name, i, &item, nullptr)) continue;
        // The separator depends on the text so far, not on the index: items "a", "", "b" give "a;
        // ; b", but "", "a" gives just "a".
        if (!joined.empty()) joined += "; ";
        joined += item;
      }
      return joined;
    }
    // A struct that is present yields an empty text, which keeps it distinct from an absent
    // property.
    if ((options & kXMP_PropValueIsStruct) != 0) return std::string();
    return value;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<double> GetRealValue(const SXMPMeta& xmp, const Path& path) {
  const auto text = GetValue(xmp, path);
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text->c_str(), &end);
  // strtod reads as far as it can, so "2.5 m" gives 2.5. A text with no leading number leaves end
  // at its start, and "1e999" overflows to infinity; both count as no value.
  if (end == text->c_str() || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool SetValue(SXMPMeta& xmp, const Path& path, const std::string& text) {
  try {
    xmp.SetProperty(path.namespace_.c_str(), path.description.c_str(), text.c_str());
    return true;
  } catch (...) {
    return false;
  }
}

bool SetValue(SXMPMeta& xmp, const Path& path, double value) {
  if (!std::isfinite(value)) return false;
  char buffer[64];
  // to_chars gives the shortest text that reads back as the same double, whatever the locale: 32.0
  // becomes "32". It writes no terminating zero, so result.ptr marks the end.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return SetValue(xmp, path, std::string(buffer, result.ptr));
}

bool IsXMPWritingDisabled() { return writingDisabled.load(); }
void SetXMPWritingDisabled(bool disabled) { writingDisabled.store(disabled); }

}  // namespace yulmetadata
