#pragma once

#include <cstdint>

#include "yului/controls/UI_MultiColumnTreeRow.h"

namespace zul {

class UIMultiTreeList;

// A row of a UIMultiTreeList: the program's data (a number: an index, a
// command id), whether it can hold child rows, and a category flag.
class UIMultiTreeListNode : public yului::controls::UI_MultiColumnTreeRow {
 public:
  UIMultiTreeListNode(UIMultiTreeList* view, std::int64_t data, bool expandable,
                      UIMultiTreeListNode* parent = nullptr)
      : view_(view), data_(data), expandable_(expandable), parent_(parent) {}
  const char* UI_GetClassName() const override { return "zul::UIMultiTreeListNode"; }

  UIMultiTreeList* GetView() const { return view_; }
  std::int64_t GetData() const { return data_; }
  bool IsExpandable() const { return expandable_; }
  UIMultiTreeListNode* GetParentNode() const { return parent_; }
  void SetCategory(bool category) { category_ = category; }
  bool IsCategory() const { return category_; }

 private:
  UIMultiTreeList* view_;
  std::int64_t data_;
  bool expandable_;
  UIMultiTreeListNode* parent_;
  bool category_ = false;
};

using UIMultiTreeListNodeP = boost::intrusive_ptr<UIMultiTreeListNode>;

}  // namespace zul
