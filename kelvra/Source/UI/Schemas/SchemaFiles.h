#pragma once
// Writing custom schema definition files for the schema import and export.

#include <string>
#include <vector>

#include "yulmetadata/SchemaDefinition.h"

namespace kelvra::ui {

// Writes a definition file at `path` holding the schemas, with the types
// the metadata library last read from that path; makes the folder first.
// False when nothing could be written.
bool WriteSchemaDefinitionsFile(yulmetadata::SchemaDefinitions schemas, std::u16string path);

// The file name a schema's name gives, without folder or extension: a legal
// file name (no separators, no dots, no control characters, at most 100
// units), "Schema" when nothing is left.
std::u16string SchemaFileName(const std::u16string& schemaName);

// `folder` + `name` + ".xml", or the first of "<name> (2).xml",
// "<name> (3).xml", ... that names no file; empty when none is free.
std::u16string FreeSchemaFilePath(const std::u16string& folder, const std::u16string& name);

}  // namespace kelvra::ui
