#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>

#include "yulcore/proplist/PropList.h"
#include "yului/drawbot/SupplierInterface.h"
#include "yului/ui/UI_Node.h"

namespace yului::ui {

class UI_NodeAdapterBase;

// Node id to node, filled by the builder with every node that has an id.
using UI_NodeMap = std::map<std::string, UI_NodeP>;
// Makes the program's own node for a layout class name (ending in "DCC");
// null lets the builder make the adapter's class.
using UI_NodeFactory = std::function<UI_NodeP(const std::u16string& className)>;

// Builds a node tree from a layout resource: a property archive whose
// "UINodeArchive" is 1 and whose "root" is a node list with "adapter" (the
// toolkit class), an optional "className", "sections" (a "count" and
// "section-0" onward, whose settings are merged) and "children" (a "count"
// and "child-0" onward).
//
// A layout that cannot be built (not an archive, an unknown adapter, a
// setting of the wrong type, a factory node of the wrong class, an id used
// twice, nesting deeper than kMaxDepth) gives no tree: the error names the
// resource and the node path (as "root/child-1/child-0") and is reported
// through ThrowError at level 1. Ids that begin with "UI_" are the
// toolkit's names for nodes without an id of their own: they may repeat and
// are not put in the map.
class UI_NodeBuilder {
 public:
  explicit UI_NodeBuilder(std::string layoutText, std::string resourceName = {});
  UI_NodeBuilder(std::span<const std::uint8_t> layout, std::string resourceName = {});

  UI_NodeP Build(drawbot::SupplierInterface* supplier, UI_NodeMap* idMap = nullptr,
                 const UI_NodeFactory& factory = {});
  const std::string& GetError() const { return error_; }

  static constexpr int kMaxDepth = 64;

 private:
  UI_NodeP BuildNode(const yulcore::proplist::PropList& node, const std::string& path, int depth);
  void Fail(const std::string& path, const std::string& what);

  std::string text_;
  std::string name_;
  std::string error_;
  UI_NodeMap* ids_ = nullptr;
  const UI_NodeFactory* factory_ = nullptr;
  std::set<std::string> seen_;
};

}  // namespace yului::ui
