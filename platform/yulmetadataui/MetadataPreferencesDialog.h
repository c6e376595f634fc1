#pragma once
// The Metadata Display dialog: every schema with a check box per leaf
// property; the ticked ones are the paths a metadata view shows. It makes
// no schemas of its own, so the schema set it answers stays empty (a test
// may add to it through the hook).

#include <functional>
#include <set>
#include <string>

#include "yulmetadata/MetadataPath.h"
#include "yulmetadata/SchemaDefinition.h"
#include "yului/drawbot/SupplierInterface.h"
#include "yului/ui/UI_Node.h"

namespace yulmetadataui {

using MetadataPreferencesCallback = std::function<void()>;

// True on OK, with `paths` the ticked paths; Cancel changes nothing.
bool DoMetadataPreferencesDialog(std::set<yulmetadata::Path>& paths,
                                 yului::drawbot::SupplierInterface* supplier, yului::ui::UI_Node* owner,
                                 std::set<yulmetadata::SchemaDefinitionPtr>& changed,
                                 const std::u16string& displaySettingsPath,
                                 const yulmetadata::SchemaDefinitions& schemas,
                                 const std::set<yulmetadata::Path>& fixedPaths,
                                 MetadataPreferencesCallback first, MetadataPreferencesCallback second);

// Tests: a schema the dialog reports as changed on OK.
void SetMetadataPreferencesChangedHookForTesting(std::function<yulmetadata::SchemaDefinitionPtr()> hook);

}  // namespace yulmetadataui
