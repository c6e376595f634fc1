#pragma once
// Definition files: XML documents with a root `xmp_definitions`, one
// `xmp_schema` (prefix, namespace, label) per schema and one `xmp_property`
// (name, category, label, type, optional min) per property, and any number
// of `xmp_type` elements with `xmp_field` children.

#include <cstddef>
#include <cstdint>
#include <string>

#include "yulmetadata/SchemaDefinition.h"

namespace yulmetadata {

// Reads the schemas of a definition document and registers their namespaces
// with the XMP layer. Broken XML gives no schemas; a schema without prefix or
// namespace and a property without name or with an unknown type are left out.
SchemaDefinitions ParseBufferAndRegisterDefinitions(const void* data, std::size_t size);

// The same for a file (UTF-16 path); the file becomes the schemas' file.
SchemaDefinitions ParseDocumentForDefinitions(const std::u16string& path);

// The same, with the file's type definitions too; they are remembered as
// the file's types (AllTypesFromSourceFile).
std::pair<SchemaDefinitions, TypeDefinitions> ParseDocumentForSchemasAndTypes(const std::u16string& path);

// The types last read from the file at `path` (none for a file never read).
TypeDefinitions AllTypesFromSourceFile(const std::u16string& path);

// The text of a definition file holding the schemas (and the types).
void WriteDefinitionsToBuffer(const SchemaDefinitions& schemas, std::string& out);
void WriteDefinitionsToBuffer(const SchemaDefinitions& schemas, const TypeDefinitions& types,
                              std::string& out);

// The folders of custom definition files: the user's own and the one shared
// by every user of the machine, read only (UTF-16, ending in "/"). The
// user's defaults to "Metadata/Custom/" in the preferences folder, the
// common one to "Metadata/Custom/" in the program's resources folder.
std::u16string CustomDefinitionsUserDirectory();
std::u16string CustomDefinitionsGlobalDirectory();
// Empty texts restore the defaults.
void SetCustomDefinitionsDirectories(const std::u16string& user, const std::u16string& global);
// How often SetCustomDefinitionsDirectories was called: a reader of the
// folders' files reads them again when this changes.
std::uint64_t CustomDefinitionsMoves();

// The file a schema is kept in (empty when none is known).
void SetFilePathForSchema(const std::u16string& path, const SchemaDefinitionPtr& schema);
std::u16string FilePathForSchema(const SchemaDefinitionPtr& schema);

// Writes the schema's file, whole or not at all: every schema that has that
// file, in the order they were given it, and the types last read from it;
// false when the schema has no file or the write failed.
bool RewriteSchemaFile(const SchemaDefinitionPtr& schema);

}  // namespace yulmetadata
