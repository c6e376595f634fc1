/*
 * Fills a multi-column tree with the texts a controller answers and passes the tree's events on to
 * it. A column has a number, used to ask for its texts, and a header id, used to store them in
 * rows; columnIds_ leads from the first to the second. Texts are fetched when a node is added and
 * on Redraw, so the controller and columns should be in place before nodes are added, or Redraw
 * called afterwards.
 */
#include "zul/ui/UIMultiTreeList.h"

#include <algorithm>
#include <functional>

#include "yului/drawbot/Font.h"
#include "yului/ui/Theme.h"
#include "yului/ui/UI_NodeAdapterBase.h"

namespace zul {

namespace {

const yului::ui::UI_NodeAdapter<UIMultiTreeList> adapter(
    "zul::UIMultiTreeList", yului::ui::UI_NodeAdapterBase::Find("yului::controls::UI_MultiColumnTree"),
    nullptr);

// Visits a parent before its children. Rows of another class are passed over, but their children
// are still visited. The callback must not add or remove rows, since the lists are being iterated.
void ForEach(const std::vector<yului::controls::UI_MultiColumnTreeRowP>& rows,
             const std::function<void(UIMultiTreeListNode&)>& f) {
  for (const auto& row : rows) {
    if (auto* node = dynamic_cast<UIMultiTreeListNode*>(row.get())) f(*node);
    ForEach(row->GetChildRows(), f);
  }
}

}  // namespace

UIMultiTreeList::UIMultiTreeList() {
  // The callbacks look at controller_ when the event comes, so a controller set or cleared later
  // takes effect at once.
  SetSelectionChangedFunction([this] {
    if (controller_) controller_->OnSelectionChanged(*this);
  });
  SetDoubleClickFunction([this](yului::controls::UI_MultiColumnTreeRow& row, std::uint32_t column) {
    if (auto* node = dynamic_cast<UIMultiTreeListNode*>(&row); node && controller_)
      controller_->OnDoubleClick(*node, column);
  });
  SetDisclosureFunction([this](yului::controls::UI_MultiColumnTreeRow& row, bool opened) {
    if (auto* node = dynamic_cast<UIMultiTreeListNode*>(&row); node && controller_)
      controller_->OnDisclosure(*node, opened);
  });
}

std::uint32_t UIMultiTreeList::AddColumn(const std::u16string& caption) {
  // Without a header the id 0 is stored, so the numbering still advances. Rows already present get
  // no text for the new column until Redraw.
  columnIds_.push_back(GetHeaderRow() ? GetHeaderRow()->AppendColumn(caption) : 0);
  return static_cast<std::uint32_t>(columnIds_.size() - 1);
}

void UIMultiTreeList::Fill(UIMultiTreeListNode& node) {
  // Without a controller the cells keep the texts they have.
  if (!controller_) return;
  for (std::size_t number = 0; number < columnIds_.size(); ++number)
    node.SetCellText(columnIds_[number], controller_->GetCellText(node, static_cast<std::uint32_t>(number)));
}

void UIMultiTreeList::AddItem(const UIMultiTreeListNodeP& node) {
  if (!node) return;
  AddRow(node, node->GetParentNode());
  Fill(*node);
}

void UIMultiTreeList::RemoveAllItems() { RemoveAllRows(); }

void UIMultiTreeList::Redraw() {
  ForEach(GetRows(), [this](UIMultiTreeListNode& node) { Fill(node); });
  UI_Invalidate();
}

void UIMultiTreeList::SizeColumnToContents(std::uint32_t number, float extra) {
  yului::controls::UI_MultiColumnTreeHeaderRow* header = GetHeaderRow();
  if (!header || number >= columnIds_.size()) return;
  std::uint32_t column = columnIds_[number];
  // Asks for the current position, since columns can be moved; only the column shown first makes
  // room for the tree's indent.
  bool first = header->GetIndexOfColumn(column) == 0;
  yului::drawbot::FontP font = UI_GetDrawSupplier()->NewFont(yului::ui::GetFontName(0), 11);
  float widest = font->MeasureText(header->GetColumnCaption(column));
  ForEach(GetRows(), [&](UIMultiTreeListNode& node) {
    // A node at level 1 adds 16 * 2 = 32 to its text width in the first column.
    float indent = first ? 16.f * static_cast<float>(node.GetLevel() + 1) : 0.f;
    widest = std::max(widest, indent + font->MeasureText(node.GetCellText(column)));
  });
  // A widest text of 100 with an extra of 30 gives 142. The caption was measured first, so an
  // empty list still fits it.
  header->SetColumnWidth(column, widest + 12 + extra);
}

UIMultiTreeListNodeP UIMultiTreeList::GetFirstSelectedNode() const {
  for (const auto& row : GetSelectedRows())
    if (auto* node = dynamic_cast<UIMultiTreeListNode*>(row.get())) return node;
  return nullptr;
}

// Selected rows of another class are left out, so the result can be shorter than the selection.
std::vector<UIMultiTreeListNodeP> UIMultiTreeList::GetSelectedNodes() const {
  std::vector<UIMultiTreeListNodeP> nodes;
  for (const auto& row : GetSelectedRows())
    if (auto* node = dynamic_cast<UIMultiTreeListNode*>(row.get())) nodes.push_back(node);
  return nodes;
}

}  // namespace zul
