/*
 * Finds UI nodes by a path of identifiers. GetNode takes the path level by level: it gathers the
 * nodes that match, picks one by the level's index, and searches below that one for the next
 * level. Matches does the comparing, on UTF-8 text.
 */
#include "yului/automateui/ChildIdentifier.h"

#include "yulcore/Utf16.h"
#include "yului/controls/UI_ControlView.h"
#include "yului/ui/NodeHostWidget.h"
#include "yului/ui/UI_NodeManager.h"

namespace yului::automateui {

std::u16string VisibleTextOf(const ui::UI_Node& node) {
  if (auto* control = dynamic_cast<const controls::UI_ControlView*>(&node)) {
    if (!control->GetText().empty()) return control->GetText();
  }
  return node.UI_GetToolTip();
}

namespace {

std::u16string WindowTitleOf(const ui::UI_Node& node) {
  // A window's own widget; a node inside one is drawn in its window's.
  QWidget* widget = node.UI_GetOwnWidget() ? node.UI_GetOwnWidget() : node.UI_GetHostWidget();
  if (widget == nullptr) return {};
  return widget->window()->windowTitle().toStdU16String();
}

// A node comes before its descendants, and `node` itself is not tested. The search goes on below a
// match, so a match nested in another gets an index of its own.
void CollectMatches(const ui::UI_NodeP& node, const ChildIdentifier& id, std::vector<ui::UI_NodeP>& out) {
  for (const ui::UI_NodeP& child : node->UI_GetChildren()) {
    if (id.Matches(*child)) out.push_back(child);
    CollectMatches(child, id, out);
  }
}

}  // namespace

bool ChildIdentifier::Matches(const ui::UI_Node& node) const {
  switch (type_) {
    case kId:
      return node.GetID() == name_;
    case kAdapterName: {
      const std::string name = node.UI_GetClassName();
      // The class name with or without its namespaces.
      const std::size_t colon = name.rfind("::");
      // For "a::b::Panel" both the whole name and "Panel" match, but not "b::Panel".
      return name == name_ || (colon != std::string::npos && name.substr(colon + 2) == name_);
    }
    case kVisibleText:
      return yulcore::ToUTF8(VisibleTextOf(node)) == name_;
    case kWindowTitle:
      return yulcore::ToUTF8(WindowTitleOf(node)) == name_;
  }
  return false;
}

ui::UI_NodeP ParentToChildIdContainer::GetNode(const ui::UI_NodeP& root, IndexEnforcement enforcement) const {
  if (ids_.empty()) return root;
  ui::UI_NodeP current = root;
  // The choice at a level is final: when nothing below it matches the next identifier, the other
  // matches are not tried.
  for (const ChildIdentifier& id : ids_) {
    std::vector<ui::UI_NodeP> matches;
    if (!current) {
      for (ui::UI_Node* window : ui::UI_NodeManager::Get().GetWindows()) {
        if (window == nullptr || window->RefCount() == 0) continue;
        ui::UI_NodeP held(window);
        // Without a root the windows themselves are tested too; below a given root only its
        // descendants are.
        if (id.Matches(*window)) matches.push_back(held);
        CollectMatches(held, id, matches);
      }
    } else {
      CollectMatches(current, id, matches);
    }
    const int index = id.GetIdIndex();
    if (matches.empty()) return {};
    // With three matches, index 2 takes the third; index 5 takes the first under kIndexIfThere and
    // nothing under kIndexEnforced.
    if (index < 0 || enforcement == kIndexIgnored) {
      current = matches.front();
    } else if (static_cast<std::size_t>(index) < matches.size()) {
      current = matches[static_cast<std::size_t>(index)];
    } else if (enforcement == kIndexIfThere) {
      current = matches.front();
    } else {
      return {};
    }
  }
  return current;
}

}  // namespace yului::automateui
