/*
 * Builds and hands out the process-wide list of metadata schemas. InitializeMetadata publishes a
 * fresh list from the project resource and appends the library's common schemas;
 * RewriteCustomSchemas adds custom ones, which must come later because initialising replaces the
 * list. Access goes through one SchemaList and its mutex, and readers leave with a shared pointer
 * to a finished vector, so they walk it without holding the lock.
 */
#include "shotlist/MetadataSchemas.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "model/Localize.h"
#include "shotlist/MetadataCache.h"
#include "yulcore/Utf16.h"
#include "yulcore/utility/FileUtils.h"
#include "yulmetadata/CommonSchemas.h"
#include "yulmetadata/DefinitionFiles.h"
#include "yulmetadataui/Initialize.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui {

namespace {

// The list is replaced whole on every change (copy, append, publish), so a
// snapshot taken by AllSchemasRange is never written to.
struct SchemaList {
  std::mutex mutex;
  std::shared_ptr<const yulmetadata::SchemaDefinitions> schemas =
      std::make_shared<const yulmetadata::SchemaDefinitions>();
  yulmetadata::SchemaDefinitionPtr projectSchema;
};

SchemaList& List() {
  static SchemaList list;
  return list;
}

void Append(const yulmetadata::SchemaDefinitions& more) {
  SchemaList& list = List();
  std::lock_guard lock(list.mutex);
  // Copied under the lock as well, so two appends cannot both start from the same list and lose
  // one addition.
  auto grown = std::make_shared<yulmetadata::SchemaDefinitions>(*list.schemas);
  grown->insert(grown->end(), more.begin(), more.end());
  list.schemas = std::move(grown);
}

void WriteDefaultDisplaySettings(yului::utility::ResourceManager& resources) {
  std::u16string path = MetadataCache::GetDisplaySettingsPath() +
                        Localize("$$$/Kelvra/MetadataDisplaySettings/ProjectDefault=Project_Default") +
                        u".xmp_view_settings." + u"xml";
  std::vector<std::uint8_t> bytes;
  if (!resources.LoadResource("Project_Default", "xml", bytes)) return;
  // A failed write costs only the default columns of the Project panel.
  (void)yulcore::utility::FileUtils::SimpleWriteStringToFile(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

void InitializeMetadata() {
  yulmetadataui::Initialize();
  yulmetadata::SchemaDefinitions defined;
  if (yului::utility::ResourceManager* resources = zul::utility::GetResourceManager()) {
    WriteDefaultDisplaySettings(*resources);
    std::vector<std::uint8_t> bytes;
    if (resources->LoadResource("Kel_Private_Project_Definitions", "xml", bytes))
      defined = yulmetadata::ParseBufferAndRegisterDefinitions(bytes.data(), bytes.size());
  }
  yulmetadata::SchemaDefinitionPtr project;
  // Only a single definition counts as the project schema. With two, project stays empty, though
  // both still enter the list below.
  if (defined.size() == 1) {
    project = defined.front();
    // The pointer refers to the same definition that the list holds, so the cleared flags show
    // there too.
    project->custom = false;
    for (const auto& property : project->properties) property->custom = false;
  }
  {
    SchemaList& list = List();
    std::lock_guard lock(list.mutex);
    list.projectSchema = project;
    list.schemas = std::make_shared<const yulmetadata::SchemaDefinitions>(defined);
  }
  // Called after the block above has released the mutex: Append locks it again, and a std::mutex
  // must not be locked twice by one thread.
  Append(yulmetadata::CommonSchemaDefinitions());
}

SchemaRange AllSchemasRange() {
  SchemaList& list = List();
  std::lock_guard lock(list.mutex);
  return SchemaRange(list.schemas);
}

yulmetadata::SchemaDefinitionPtr GetProjectSchema() {
  SchemaList& list = List();
  std::lock_guard lock(list.mutex);
  return list.projectSchema;
}

void RewriteCustomSchemas(std::set<yulmetadata::SchemaDefinitionPtr>& schemas) {
  for (const auto& schema : schemas) {
    yulmetadata::RewriteSchemaFile(schema);
    SchemaRange known = AllSchemasRange();
    // Compares pointers, not contents. The snapshot is taken anew for each schema, so it includes
    // what earlier rounds appended.
    if (std::find(known.begin(), known.end(), schema) == known.end()) Append({schema});
  }
  schemas.clear();
}

void ResetMetadataSchemasForTesting() {
  SchemaList& list = List();
  std::lock_guard lock(list.mutex);
  // Ranges taken earlier keep the old vector alive and stay usable.
  list.schemas = std::make_shared<const yulmetadata::SchemaDefinitions>();
  list.projectSchema.reset();
}

}  // namespace kelvra::ui
