/*
 * Turns definition XML into schema, property and type objects, and writes them back as XML.
 * Reading sends a buffer through DefinitionsHandler, which resolves struct types once the document
 * has ended; schemas are registered only after the whole document has parsed. Reading from a file
 * also notes that file for each schema and keeps the file's types by path. RewriteSchemaFile
 * depends on both notes: it gathers the schemas sharing a path, adds the remembered types and
 * writes one text. The two notes live in process-wide registries, each behind its own mutex, and
 * no function here holds both mutexes at once.
 */
#include "yulmetadata/DefinitionFiles.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "base/Paths.h"
#include "xmp/XMP.h"
#include "yulcore/Utf16.h"
#include "yulcore/XmlEscape.h"
#include "yulcore/XmlParser.h"
#include "yulcore/utility/FileUtils.h"
#include "yulmetadata/PathSets.h"

namespace yulmetadata {

namespace {

// The custom definitions folder inside the preferences (the user's) and
// inside the resources (every user's).
constexpr const char16_t* kCustomFolder = u"Metadata/Custom/";

// The position in this table is the numeric value of the PrimitiveType, in both directions: "real"
// at index 2 stands for the enumerator with value 2. Reordering the table or the enum alone would
// change the type of every later name.
constexpr const char* kTypeNames[] = {"integer",      "rating",     "real", "boolean",      "date",
                                      "closedchoice", "openchoice", "text", "localizedtext"};

// Collects a document's schemas and types while the parser walks it. current_ and currentType_
// point at the element being filled, so children that appear outside a matching parent are
// ignored.
class DefinitionsHandler : public yulcore::xml::AbstractParseHandler {
 public:
  SchemaDefinitions schemas;
  TypeDefinitions types;

  void StartDocument() override {}
  // A property whose type is none of the primitive ones names a struct type
  // of the document (declared before or after it): it takes that type's
  // fields of a primitive type, and is left out when there are none.
  void EndDocument() override {
    // This has to wait for the end of the document, because a type may follow the schema that uses
    // it. Returning true from the predicate removes the property.
    for (const auto& schema : schemas) {
      std::erase_if(schema->properties, [&](const PropertyDefinitionPtr& property) {
        if (property->typeName.empty()) return false;
        const TypeDefinitionPtr type = FindType(property->typeName);
        if (!type) return true;
        for (const TypeDefinition::Attributes& attributes : type->fields) {
          auto field = std::make_shared<PropertyDefinition>();
          field->name = Value(attributes, "name");
          field->label = Value(attributes, "label");
          field->category = Value(attributes, "category");
          // A field without a category of its own is filed under the property's category.
          if (field->category.empty()) field->category = property->category;
          const auto fieldType = PrimitiveTypeFromName(Value(attributes, "type"));
          // Structs do not nest: a field whose type names another struct has no primitive type and
          // is skipped, while its siblings are kept.
          if (field->name.empty() || !fieldType) continue;
          field->type = *fieldType;
          property->fields.push_back(field);
        }
        return property->fields.empty();
      });
    }
  }
  void Characters(const std::u16string&) override {}
  void EndElement(const std::u16string& name) override {
    // Closing the element ends its claim on children, so a stray property after it is not added to
    // the previous schema.
    if (name == u"xmp_schema") current_.reset();
    if (name == u"xmp_type") currentType_.reset();
  }
  void StartElement(const std::u16string& name, const yulcore::xml::AttributeMap& attributes) override {
    // A type is accepted only outside an open schema. Its attributes are kept whole, unknown ones
    // included, so that writing the file again loses none of them.
    if (name == u"xmp_type" && !current_) {
      currentType_ = std::make_shared<TypeDefinition>();
      currentType_->attributes = AllAttributes(attributes);
      types.push_back(currentType_);
    } else if (name == u"xmp_field" && currentType_) {
      currentType_->fields.push_back(AllAttributes(attributes));
    } else if (name == u"xmp_schema") {
      auto schema = std::make_shared<SchemaDefinition>();
      schema->prefix = Attribute(attributes, u"prefix");
      schema->namespaceURI = Attribute(attributes, u"namespace");
      schema->label = Attribute(attributes, u"label");
      schema->name = yulcore::ToUTF16(schema->prefix);
      // Leaving before current_ is set means that the properties inside a rejected schema find no
      // open schema and are dropped with it.
      if (schema->prefix.empty() || schema->namespaceURI.empty()) return;
      current_ = schema;
      schemas.push_back(schema);
    } else if (name == u"xmp_property" && current_) {
      auto property = std::make_shared<PropertyDefinition>();
      property->name = Attribute(attributes, u"name");
      property->category = Attribute(attributes, u"category");
      property->label = Attribute(attributes, u"label");
      const std::string typeName = Attribute(attributes, u"type");
      auto type = PrimitiveTypeFromName(typeName);
      if (property->name.empty() || typeName.empty()) return;
      // A name that is not primitive is kept as text for EndDocument to resolve. An empty typeName
      // therefore marks a primitive property throughout this code.
      if (type)
        property->type = *type;
      else
        property->typeName = typeName;
      const std::string min = Attribute(attributes, u"min");
      if (!min.empty()) {
        double value = 0;
        auto [end, error] = std::from_chars(min.data(), min.data() + min.size(), value);
        // The whole text must be a number: "1.5" sets the minimum to 1.5, while "5px" stops before
        // the end and leaves the property without one. The property itself is kept either way.
        if (error == std::errc() && end == min.data() + min.size()) property->min = value;
      }
      current_->properties.push_back(property);
    }
  }

 private:
  // An absent attribute and an empty one give the same result, so the callers test for empty only.
  static std::string Attribute(const yulcore::xml::AttributeMap& attributes, const char16_t* key) {
    auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : yulcore::ToUTF8(it->second);
  }
  static std::string Value(const TypeDefinition::Attributes& attributes, std::string_view key) {
    for (const auto& [name, value] : attributes)
      if (name == key) return value;
    return {};
  }
  // The first type with the name wins when a document declares it twice.
  TypeDefinitionPtr FindType(const std::string& name) const {
    for (const auto& type : types)
      if (Value(type->attributes, "name") == name) return type;
    return nullptr;
  }
  static TypeDefinition::Attributes AllAttributes(const yulcore::xml::AttributeMap& attributes) {
    TypeDefinition::Attributes all;
    for (const auto& [key, value] : attributes)
      all.emplace_back(yulcore::ToUTF8(key), yulcore::ToUTF8(value));
    return all;
  }
  SchemaDefinitionPtr current_;
  TypeDefinitionPtr currentType_;
};

// A schema's file, and when it was given that file: the schemas of one file
// are written back in the order they were given it.
struct FileEntry {
  // Weak, so that the registry does not keep a schema alive; it also shows whether the map's
  // address key still belongs to the same object.
  std::weak_ptr<SchemaDefinition> schema;
  std::u16string path;
  std::uint64_t order = 0;
};

// Keyed by schema address. next hands out rising order numbers across all files, so orders are
// comparable within one file but need not be consecutive.
struct FileRegistry {
  std::mutex mutex;
  std::map<const SchemaDefinition*, FileEntry> paths;
  std::uint64_t next = 0;
};

FileRegistry& Files() {
  static FileRegistry registry;
  return registry;
}

struct TypeRegistry {
  std::mutex mutex;
  std::map<std::u16string, TypeDefinitions> types;  // by the path read
  std::u16string user, global;                      // the custom folders; empty: defaults
  std::uint64_t moves = 0;                          // SetCustomDefinitionsDirectories calls
};

TypeRegistry& Types() {
  static TypeRegistry registry;
  return registry;
}

// Even an empty folder gets a slash and becomes "/", so callers for whom empty has a meaning must
// test for it first.
std::u16string WithSlash(std::u16string folder) {
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  return folder;
}

// Only the value is escaped. The name is copied as it stands and must already be a valid XML name.
void AppendAttribute(std::string& out, const char* name, const std::string& value) {
  out += ' ';
  out += name;
  out += "=\"";
  yulcore::xml::AppendEscaped(out, value);
  out += '"';
}

void AppendAttributes(std::string& out, const TypeDefinition::Attributes& attributes) {
  for (const auto& [name, value] : attributes) AppendAttribute(out, name.c_str(), value);
}

}  // namespace

// The match is exact and case sensitive; no result tells the handler to treat the name as a struct
// type.
std::optional<PrimitiveType> PrimitiveTypeFromName(std::string_view name) {
  for (int i = 0; i < static_cast<int>(std::size(kTypeNames)); ++i)
    if (name == kTypeNames[i]) return static_cast<PrimitiveType>(i);
  return std::nullopt;
}

// The value indexes the table without a range check, so it must be one of the nine listed types.
const char* PrimitiveTypeName(PrimitiveType type) { return kTypeNames[static_cast<int>(type)]; }

namespace {

std::pair<SchemaDefinitions, TypeDefinitions> ParseAndRegister(const void* data, std::size_t size) {
  DefinitionsHandler handler;
  auto parser = yulcore::xml::GetParser(&handler);
  // A parse failure discards whatever the handler had collected up to the error, so a half-read
  // document registers nothing.
  if (!parser || !parser->ParseBuffer(data, size)) return {};
  for (const auto& schema : handler.schemas) {
    SXMPMeta::RegisterNamespace(schema->namespaceURI.c_str(), schema->prefix.c_str());
    RegisterSchemaDefinition(schema);
  }
  return {std::move(handler.schemas), std::move(handler.types)};
}

}  // namespace

// The types are dropped here, but struct properties already carry their resolved fields. No file
// is noted, so RewriteSchemaFile returns false for these schemas until SetFilePathForSchema gives
// them one.
SchemaDefinitions ParseBufferAndRegisterDefinitions(const void* data, std::size_t size) {
  return ParseAndRegister(data, size).first;
}

std::pair<SchemaDefinitions, TypeDefinitions> ParseDocumentForSchemasAndTypes(const std::u16string& path) {
  std::ifstream in(yulcore::ToUTF8(path), std::ios::binary);
  // A file that cannot be opened leaves the types remembered from an earlier read in place.
  if (!in) return {};
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();
  auto parsed = ParseAndRegister(text.data(), text.size());
  for (const auto& schema : parsed.first) SetFilePathForSchema(path, schema);
  TypeRegistry& registry = Types();
  std::lock_guard lock(registry.mutex);
  // Replaces the earlier list for this path; after a document that did not parse, the new list is
  // empty. The key is the path text as given, so another spelling of the same path is a separate
  // entry.
  registry.types[path] = parsed.second;
  return parsed;
}

SchemaDefinitions ParseDocumentForDefinitions(const std::u16string& path) {
  return ParseDocumentForSchemasAndTypes(path).first;
}

// Returns a copy of the list, so the caller can walk it without the lock, but the type objects in
// it are shared with the registry.
TypeDefinitions AllTypesFromSourceFile(const std::u16string& path) {
  TypeRegistry& registry = Types();
  std::lock_guard lock(registry.mutex);
  auto it = registry.types.find(path);
  return it == registry.types.end() ? TypeDefinitions() : it->second;
}

std::u16string CustomDefinitionsUserDirectory() {
  {
    TypeRegistry& registry = Types();
    std::lock_guard lock(registry.mutex);
    // A folder that was set is used as it is; "Metadata/Custom/" is appended only to the default.
    if (!registry.user.empty()) return registry.user;
  }
  return WithSlash(yulcore::ToUTF16(base::PrefsDir())) + kCustomFolder;
}

std::u16string CustomDefinitionsGlobalDirectory() {
  {
    TypeRegistry& registry = Types();
    std::lock_guard lock(registry.mutex);
    if (!registry.global.empty()) return registry.global;
  }
  return WithSlash(yulcore::ToUTF16(base::ResourcesDir())) + kCustomFolder;
}

void SetCustomDefinitionsDirectories(const std::u16string& user, const std::u16string& global) {
  TypeRegistry& registry = Types();
  std::lock_guard lock(registry.mutex);
  // Empty must stay empty, since the getters read it as "use the default"; WithSlash would turn it
  // into the root folder.
  registry.user = user.empty() ? user : WithSlash(user);
  registry.global = global.empty() ? global : WithSlash(global);
  // Counted under the same lock as the folders, and even when the folders given equal the old
  // ones.
  ++registry.moves;
}

std::uint64_t CustomDefinitionsMoves() {
  TypeRegistry& registry = Types();
  std::lock_guard lock(registry.mutex);
  return registry.moves;
}

void WriteDefinitionsToBuffer(const SchemaDefinitions& schemas, std::string& out) {
  WriteDefinitionsToBuffer(schemas, {}, out);
}

void WriteDefinitionsToBuffer(const SchemaDefinitions& schemas, const TypeDefinitions& types,
                              std::string& out) {
  // Assignment, not appending: earlier content of the buffer is replaced.
  out = "<?xml version='1.0' encoding='UTF-8'?>\n<xmp_definitions>\n";
  // A struct property's type goes with it when the types given lack it, so
  // the file read again still has the struct.
  TypeDefinitions all = types;
  // Looks in the growing list by reference, so a type added for one property counts as declared
  // for the next. Two properties of the same missing type yield one xmp_type, built from the first
  // one's fields.
  const auto declared = [&all](const std::string& name) {
    return std::any_of(all.begin(), all.end(), [&](const TypeDefinitionPtr& type) {
      return std::any_of(type->attributes.begin(), type->attributes.end(), [&](const auto& attribute) {
        return attribute.first == "name" && attribute.second == name;
      });
    });
  };
  for (const auto& schema : schemas)
    for (const auto& property : schema->properties) {
      if (!property || property->typeName.empty() || declared(property->typeName)) continue;
      auto type = std::make_shared<TypeDefinition>();
      type->attributes = {{"name", property->typeName}};
      for (const auto& field : property->fields)
        type->fields.push_back({{"name", field->name},
                                {"category", field->category},
                                {"label", field->label},
                                {"type", PrimitiveTypeName(field->type)}});
      all.push_back(type);
    }
  for (const auto& type : all) {
    out += "  <xmp_type";
    AppendAttributes(out, type->attributes);
    // A type without fields is still written, as a self-closing element, so its attributes survive
    // the round trip.
    if (type->fields.empty()) {
      out += "/>\n";
      continue;
    }
    out += ">\n";
    for (const auto& field : type->fields) {
      out += "    <xmp_field";
      AppendAttributes(out, field);
      out += "/>\n";
    }
    out += "  </xmp_type>\n";
  }
  for (const auto& schema : schemas) {
    out += "  <xmp_schema";
    AppendAttribute(out, "prefix", schema->prefix);
    AppendAttribute(out, "namespace", schema->namespaceURI);
    AppendAttribute(out, "label", schema->label);
    out += ">\n";
    for (const auto& property : schema->properties) {
      out += "    <xmp_property";
      AppendAttribute(out, "name", property->name);
      AppendAttribute(out, "category", property->category);
      AppendAttribute(out, "label", property->label);
      // For a struct only the type's name is written here; its fields are in the xmp_type above,
      // where EndDocument finds them again.
      AppendAttribute(out, "type",
                      property->typeName.empty() ? PrimitiveTypeName(property->type) : property->typeName);
      if (property->min) {
        char number[32];
        // Without a format, to_chars gives the shortest text that from_chars reads back as the
        // same double, regardless of locale: 0.1 becomes "0.1". Such a text fits well within 32
        // characters.
        auto result = std::to_chars(number, number + sizeof number, *property->min);
        AppendAttribute(out, "min", std::string(number, result.ptr));
      }
      out += "/>\n";
    }
    out += "  </xmp_schema>\n";
  }
  out += "</xmp_definitions>\n";
}

void SetFilePathForSchema(const std::u16string& path, const SchemaDefinitionPtr& schema) {
  if (!schema) return;
  FileRegistry& files = Files();
  std::lock_guard lock(files.mutex);
  // Entries of schemas that are gone would let a new schema at the same
  // address inherit a file: drop them first.
  std::erase_if(files.paths, [](const auto& entry) { return entry.second.schema.expired(); });
  // Creates a blank entry for a new schema; its empty weak pointer fails the comparison below, so
  // it is filled in.
  FileEntry& entry = files.paths[schema.get()];
  // Naming the same file again keeps the old order number, so the schema keeps its place. Moving
  // to another file takes a new number and puts it last there.
  if (entry.schema.lock() == schema && entry.path == path) return;
  entry = {schema, path, files.next++};
}

std::u16string FilePathForSchema(const SchemaDefinitionPtr& schema) {
  FileRegistry& files = Files();
  std::lock_guard lock(files.mutex);
  auto it = files.paths.find(schema.get());
  // The owner is compared as well as the address, because an entry may outlive its schema until
  // the next SetFilePathForSchema call clears it out.
  if (it == files.paths.end() || it->second.schema.lock() != schema) return {};
  return it->second.path;
}

bool RewriteSchemaFile(const SchemaDefinitionPtr& schema) {
  const std::u16string path = FilePathForSchema(schema);
  if (path.empty()) return false;
  // Every schema the file holds goes back into it, with the file's types:
  // rewriting one must not drop the others.
  std::vector<std::pair<std::uint64_t, SchemaDefinitionPtr>> sharing;
  {
    // Strong pointers are taken under the lock and keep the schemas alive while the text is built
    // and written after its release.
    FileRegistry& files = Files();
    std::lock_guard lock(files.mutex);
    for (const auto& [key, entry] : files.paths)
      if (entry.path == path)
        if (SchemaDefinitionPtr live = entry.schema.lock())
          sharing.emplace_back(entry.order, std::move(live));
  }
  // The map runs in address order, which says nothing about the file; orders 5 and 2 come out as
  // 2, 5.
  std::sort(sharing.begin(), sharing.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  SchemaDefinitions schemas;
  for (auto& [order, live] : sharing) schemas.push_back(std::move(live));
  std::string text;
  // The text is complete before the file is touched. Struct types missing from the remembered list
  // are added by the writer.
  WriteDefinitionsToBuffer(schemas, AllTypesFromSourceFile(path), text);
  return yulcore::utility::FileUtils::SimpleWriteStringToFile(path, text);
}

}  // namespace yulmetadata
