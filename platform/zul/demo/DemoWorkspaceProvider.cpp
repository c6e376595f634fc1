/*
 * Offers one built-in workspace and fills a builder for it from the XML layout resource; another
 * name, a missing resource or an unreadable layout gives null.
 */
#include "DemoWorkspaceProvider.h"

#include <vector>

#include "yulcore/proplist/PropListUtils.h"
#include "yulworkspace/workspace/WorkspaceBuilder.h"
#include "zul/utility/Resources.h"

namespace zuldemo {

void DemoWorkspaceProvider::GetBuiltInWorkspaceNames(std::vector<std::u16string>& names) {
  names.push_back(u"Demo");
}

yulworkspace::workspace::WorkspaceBuilder* DemoWorkspaceProvider::BuildBuiltInWorkspace(
    const std::u16string& name) {
  if (name != u"Demo") return nullptr;
  std::vector<std::uint8_t> bytes;
  if (!zul::utility::GetResourceManager()->LoadResource("DEMOWORKSPACE", "xml", bytes)) return nullptr;
  auto* builder = new yulworkspace::workspace::WorkspaceBuilder(nullptr);
  if (!yulcore::proplist::utils::ReadPropList(bytes, builder->GetPropList())) {
    // Nothing else holds the builder yet, so it must be freed here.
    delete builder;
    return nullptr;
  }
  return builder;
}

}  // namespace zuldemo
