#pragma once
// Definition files: XML documents with a root `xmp_definitions`, one
// `xmp_schema` (prefix, namespace, label) per schema and one `xmp_property`
// (name, category, label, type, optional min) per property.

#include <cstddef>
#include <string>

#include "yulmetadata/SchemaDefinition.h"

namespace yulmetadata {

// Reads the schemas of a definition document and registers their namespaces
// with the XMP layer. Broken XML gives no schemas; a schema without prefix or
// namespace and a property without name or with an unknown type are left out.
SchemaDefinitions ParseBufferAndRegisterDefinitions(const void* data, std::size_t size);

// The same for a file (UTF-16 path); the file becomes the schemas' file.
SchemaDefinitions ParseDocumentForDefinitions(const std::u16string& path);

// The text of a definition file holding the schemas.
void WriteDefinitionsToBuffer(const SchemaDefinitions& schemas, std::string& out);

// The file a schema is kept in (empty when none is known).
void SetFilePathForSchema(const std::u16string& path, const SchemaDefinitionPtr& schema);
std::u16string FilePathForSchema(const SchemaDefinitionPtr& schema);

// Writes the schema alone to its file, whole or not at all; false when it has
// no file or the write failed.
bool RewriteSchemaFile(const SchemaDefinitionPtr& schema);

}  // namespace yulmetadata
