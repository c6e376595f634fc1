/*
 * Offers a fixed table of layouts by localised name and builds the one asked for. A listed name
 * comes back to the build call, which localises every key again and compares, so the language must
 * not change in between. A match is read from its XML resource into a new builder; an unknown name
 * gives null.
 */
#include "Source/UI/WorkspaceProvider.h"

#include "model/Localize.h"
#include "yulcore/proplist/PropListUtils.h"
#include "yulworkspace/workspace/Workspace.h"
#include "yulworkspace/workspace/WorkspaceBuilder.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui {

namespace {

struct BuiltIn {
  const char* nameKey;
  const char* layout;
};

// In the order the workspace library lists them.
const BuiltIn kBuiltIns[] = {
    {"$$$/Application/WorkspaceProvider/Production=Production", "WorkspaceProd"},
    {"$$$/Application/WorkspaceProvider/PreProduction=Pre Production", "WorkspacePreProd"},
    {"$$$/Application/WorkspaceProvider/Calibration=Calibration", "WorkspaceCalib"},
    {"$$$/Application/WorkspaceProvider/FullScreen=Full Screen", "WorkspaceFullScreen"},
};

}  // namespace

// Relies on Production staying the first row of the table.
std::u16string WorkspaceProvider::ProductionName() { return Localize(kBuiltIns[0].nameKey); }

void WorkspaceProvider::GetBuiltInWorkspaceNames(std::vector<std::u16string>& names) {
  for (const BuiltIn& b : kBuiltIns) names.push_back(Localize(b.nameKey));
}

yulworkspace::workspace::WorkspaceBuilder* WorkspaceProvider::BuildBuiltInWorkspace(
    const std::u16string& name) {
  yului::ui::RectF monitor = yulworkspace::workspace::Workspace::GetMonitorRect(0);
  for (const BuiltIn& b : kBuiltIns) {
    if (Localize(b.nameKey) != name) continue;
    std::vector<std::uint8_t> bytes;
    auto* builder = new yulworkspace::workspace::WorkspaceBuilder(nullptr, true, true);
    if (!zul::utility::GetResourceManager()->LoadResource(b.layout, "xml", bytes) ||
        !yulcore::proplist::utils::ReadPropList(bytes, builder->GetPropList())) {
      // Nothing else holds the builder yet, so a failed load or parse must free it here.
      delete builder;
      return nullptr;
    }
    // Works on the property list just read, so it has to follow ReadPropList.
    yulworkspace::workspace::SetMainWindowGlobalRect(builder->GetPropList(), monitor);
    return builder;
  }
  return nullptr;
}

}  // namespace kelvra::ui
