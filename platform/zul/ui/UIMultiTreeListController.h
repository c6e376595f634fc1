#pragma once

#include <cstdint>
#include <string>

namespace zul {

class UIMultiTreeList;
class UIMultiTreeListNode;

// What a UIMultiTreeList asks of the program: the text of a cell, and what
// the user did. The base answers empty texts and does nothing.
class UIMultiTreeListController {
 public:
  virtual ~UIMultiTreeListController();
  virtual std::u16string GetCellText(UIMultiTreeListNode& node, std::uint32_t column);
  virtual void OnSelectionChanged(UIMultiTreeList& list);
  virtual void OnDoubleClick(UIMultiTreeListNode& node, std::uint32_t column);
  virtual void OnDisclosure(UIMultiTreeListNode& node, bool opened);
};

}  // namespace zul
