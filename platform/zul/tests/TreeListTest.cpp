/*
 * Drives UIMultiTreeList with a small controller: the list is built from a layout, given two
 * columns, a category row and a child row, and then redrawn, sized, selected and emptied.
 * Throughout, a column's number from AddColumn is kept apart from its position and id in the
 * header.
 */
#include <gtest/gtest.h>

#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yului/ui/UI_NodeBuilder.h"
#include "zul/ui/UIMultiTreeList.h"

namespace {

using zul::UIMultiTreeList;
using zul::UIMultiTreeListNode;

// Categories with their commands, as the shortcut editor shows them.
struct Commands : zul::UIMultiTreeListController {
  // A category row's data is an index into this list.
  std::vector<std::u16string> categories{u"Edit", u"File"};
  int selections = 0;
  std::u16string GetCellText(UIMultiTreeListNode& node, std::uint32_t column) override {
    if (node.IsCategory()) return column == 1 ? categories[static_cast<std::size_t>(node.GetData())] : u"";
    // The last digit of the data names the command: 35208 % 10 is 8, which gives "Command 8".
    return column == 1 ? u"Command " + std::u16string(1, char16_t(u'0' + node.GetData() % 10)) : u"Ctrl+Z";
  }
  void OnSelectionChanged(UIMultiTreeList&) override { ++selections; }
};

TEST(TreeListTest, CellsComeFromTheControllerAndLayoutsMakeTheList) {
  yului::harness::UiPump pump;
  // Made from a layout by its adapter name.
  const std::string layout =
      "<prop.map version=\"4\"><prop.pair><key>UINodeArchive</key><int type=\"signed\" "
      "size=\"32\">1</int></prop.pair>"
      "<prop.pair><key>root</key><prop.list><prop.pair><key>adapter</key><string>zul::UIMultiTreeList</"
      "string>"
      "</prop.pair><prop.pair><key>sections</key><prop.list><prop.pair><key>count</key><int type=\"signed\" "
      "size=\"32\">1</int></prop.pair><prop.pair><key>section-0</key><prop.list><prop.pair><key>id</"
      "key><string>"
      "TreeListView</string></prop.pair><prop.pair><key>bounds</key><prop.list><prop.pair><key>left</"
      "key><float>0"
      "</float></prop.pair><prop.pair><key>top</key><float>0</float></prop.pair><prop.pair><key>width</"
      "key><float>"
      "400</float></prop.pair><prop.pair><key>height</key><float>200</float></prop.pair></prop.list></"
      "prop.pair>"
      "</prop.list></prop.pair></prop.list></prop.pair></prop.list></prop.pair></prop.map>";
  yului::ui::UI_NodeBuilder builder(layout, "TREETEST");
  // The cast gives null if the layout made another class, which the assertion below catches. The
  // new pointer takes its reference before the result of Build goes away.
  auto list =
      boost::intrusive_ptr<UIMultiTreeList>(dynamic_cast<UIMultiTreeList*>(builder.Build(nullptr).get()));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->GetID(), "TreeListView");
  Commands commands;
  list->SetController(&commands);
  EXPECT_EQ(list->AddColumn(u"Shortcut"), 0u);
  EXPECT_EQ(list->AddColumn(u"Command"), 1u);
  list->GetHeaderRow()->MoveColumn(1, 0);  // the command column first
  // Cells of a row are read by the header's column id, so positions are translated first. After
  // the move the command column is at 0 and the shortcut column at 1.
  std::uint32_t shortcut = list->GetHeaderRow()->GetColumnAt(1), name = list->GetHeaderRow()->GetColumnAt(0);
  zul::UIMultiTreeListNodeP edit(new UIMultiTreeListNode(list.get(), 0, true));
  // Must come before AddItem, which fills the cells at once: the controller reads this flag to
  // choose the text.
  edit->SetCategory(true);
  list->AddItem(edit);
  zul::UIMultiTreeListNodeP undo(new UIMultiTreeListNode(list.get(), 35208, false, edit.get()));
  list->AddItem(undo);
  EXPECT_EQ(edit->GetCellText(name), u"Edit");
  EXPECT_EQ(undo->GetCellText(name), u"Command 8");
  EXPECT_EQ(undo->GetCellText(shortcut), u"Ctrl+Z");
  EXPECT_EQ(undo->GetParentRow(), edit.get());
  // Changing the controller's data alone leaves the cell as it was; Redraw asks for it again.
  commands.categories[0] = u"Editing";
  list->Redraw();
  EXPECT_EQ(edit->GetCellText(name), u"Editing");
  // Takes the number 1, not the position. The padding of 12 and the extra 30 already make 42, and
  // the indent and the widest text come on top.
  list->SizeColumnToContents(1, 30);
  EXPECT_GT(list->GetHeaderRow()->GetColumnWidth(name), 60.f);
  list->SelectRow(edit.get());
  EXPECT_EQ(list->GetFirstSelectedNode(), edit);
  EXPECT_EQ(commands.selections, 1);
  list->RemoveAllItems();
  EXPECT_FALSE(list->GetFirstSelectedNode());
  EXPECT_TRUE(list->GetRows().empty());
}

}  // namespace
