#pragma once
// The program's list of metadata schemas: the private project schema first,
// then the metadata library's standard schemas, then custom schemas appended
// later. Built on the UI thread; the index worker walks it at the same time,
// so a walk holds its own snapshot and never sees an append half-done.

#include <memory>
#include <set>
#include <vector>

#include "yulmetadata/SchemaDefinition.h"

namespace kelvra::ui {

// A snapshot of the list: begin and end stay valid however the list grows.
class SchemaRange {
 public:
  using const_iterator = yulmetadata::SchemaDefinitions::const_iterator;
  explicit SchemaRange(std::shared_ptr<const yulmetadata::SchemaDefinitions> list) : list_(std::move(list)) {}
  const_iterator begin() const { return list_->begin(); }
  const_iterator end() const { return list_->end(); }
  std::size_t size() const { return list_->size(); }

 private:
  std::shared_ptr<const yulmetadata::SchemaDefinitions> list_;
};

// Start-up: readies the metadata UI library, writes the Project panel's
// default display settings, defines the private project schema from its
// resource and lists it before the standard schemas.
void InitializeMetadata();

SchemaRange AllSchemasRange();

// Empty when the resource did not yield exactly one schema.
yulmetadata::SchemaDefinitionPtr GetProjectSchema();

// Writes each schema back to its definition file and appends those the list
// does not hold yet (the same object; the set is emptied).
void RewriteCustomSchemas(std::set<yulmetadata::SchemaDefinitionPtr>& schemas);

// Forgets the list and the project schema, so tests can start again.
void ResetMetadataSchemasForTesting();

}  // namespace kelvra::ui
