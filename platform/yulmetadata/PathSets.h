#pragma once
// Sets of metadata paths kept as text ("md.paths"), and the process's
// register of schema definitions by namespace.

#include <optional>
#include <set>
#include <string>

#include "yulmetadata/MetadataPath.h"
#include "yulmetadata/SchemaDefinition.h"

namespace yulmetadata {

// <md.paths><path namespace="..." description="..." entry="..."/>...
std::string IncludedLeafPathsAsXMLString(const std::set<Path>& paths);
// False (and `paths` untouched) for a text that is not such a list.
bool ReadIncludedLeafPathsAsXMLString(const std::string& text, std::set<Path>& paths);

// The definition registered for a namespace URI (UTF-8), or null. Every
// schema parsed from a definition buffer is registered; a later schema of
// the same URI replaces the earlier.
SchemaDefinitionPtr NamespaceDefinition(const std::string& namespaceURI);
void RegisterSchemaDefinition(const SchemaDefinitionPtr& schema);

}  // namespace yulmetadata
