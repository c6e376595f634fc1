#pragma once
// What the program's panels share when they build a layout: the resources
// to read it from, and a node of the built layout by its id.

#include <boost/intrusive_ptr.hpp>

#include "yului/ui/CheckedNodeCast.h"
#include "yului/ui/UI_NodeBuilder.h"
#include "yului/utility/ResourceManager.h"

namespace kelvra::ui {

// The framework's resource manager, or the program's own resources while
// there is none (a view built before the application, a test).
yului::utility::ResourceManager* GetLayoutResources();

// The node of `id` as a `T`; null when the layout has none, "Invalid type
// conversion." (through the toolkit's checked cast) for a node of another
// class.
template <class T>
boost::intrusive_ptr<T> FindLayoutNode(const yului::ui::UI_NodeMap& nodes, const std::string& id) {
  auto it = nodes.find(id);
  if (it == nodes.end() || !it->second) return nullptr;
  return yului::ui::CheckedNodeCast<T>(it->second);
}

}  // namespace kelvra::ui
