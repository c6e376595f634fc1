/*
 * Builds the quick-find box from an XML layout and keeps it in step with the stored search text.
 * The constructor only loads the node tree. InitControls then finds the box in it, fills it, hooks
 * its change messages and attaches the tree as a child, so nothing is shown until it has run. When
 * the layout does not load, root_ and box_ stay null and the other methods skip them.
 */
#include "Source/UI/MetadataPanel/MetadataSearch_View.h"

#include <algorithm>

#include "Source/UI/CAppProps.h"
#include "Source/UI/LayoutNodes.h"
#include "yului/controls/UI_ControlChangedMessage.h"
#include "yului/ui/UI_NodeBuilder.h"

namespace kelvra::ui {

MetadataSearch_View::MetadataSearch_View()
    : MetadataSearchText(QDGetAtom("MetadataSearchText", true), u"",
                         appProps != nullptr ? appProps->metadataPanel.Get() : nullptr) {
  yului::utility::ResourceManager* resources = GetLayoutResources();
  std::vector<std::uint8_t> bytes;
  if (!resources->LoadResource("MetadataSearchView", "xml", bytes)) return;
  yului::ui::UI_NodeBuilder builder(bytes, "MetadataSearchView");
  root_ = builder.Build(UI_GetDrawSupplier(), nullptr,
                        [](const std::u16string& className) -> yului::ui::UI_NodeP {
                          if (className == u"UISearchBoxDCC") return new yului::controls::UI_SearchBox();
                          return nullptr;
                        });
}

void MetadataSearch_View::InitControls() {
  if (!root_) return;
  box_ = boost::intrusive_ptr<yului::controls::UI_SearchBox>(
      dynamic_cast<yului::controls::UI_SearchBox*>(root_->UI_ChildGetFromID("ID_EDIT_SEARCHTEXT").get()));
  if (box_) {
    // The stored text goes in before the handlers are hooked, so filling the box does not come
    // back through them as an edit.
    box_->SetValue(MetadataSearchText.Get());
    box_->NotifyWhenChangedInteractively(
        [this](const yului::controls::UI_InteractiveControlChangedMessage& message) {
          if (message.GetNode().get() == box_.get()) OnSearchTextEdited(message.GetChangeMessage());
        });
    box_->NotifyWhenChanged([this](const yului::controls::UI_ControlChangedMessage& message) {
      if (message.GetNode().get() == box_.get()) OnSearchTextChanged();
    });
    box_->SetWantsKeyboardFocus(true);
    box_->UI_Show(true);
  }
  root_->UI_SetLocalRectF(UI_GetLocalRectF());
  root_->UI_Show(true);
  ChildPushBack(root_);
  UI_Invalidate();
}

void MetadataSearch_View::UI_SizeChanged(const yului::ui::RectF& localRect) {
  UI_LayoutView::UI_SizeChanged(localRect);
  if (root_) root_->UI_SetLocalRectF(localRect);
  // The height is fixed at 19, and the width is kept from going below zero.
  if (box_) box_->UI_SetLocalRectF({0, 0, std::max(0.f, localRect.width), 19});
  UI_Invalidate();
}

void MetadataSearch_View::OnSearchTextEdited(int kind) {
  // Every step of an edit and both of its ends; not its start.
  if (kind == yului::controls::kChangeBegin || !box_) return;
  const std::u16string text = box_->GetValue();
  // Without a NUL, find gives npos and min picks the limit: "gar" passes whole, 2000 units become
  // 1023.
  MetadataSearchText = text.substr(0, std::min(text.find(u'\0'), kMaxSearchText));
}

void MetadataSearch_View::OnSearchTextChanged() {
  // Only an emptied box is handled here; other text is left to the interactive handler.
  if (box_ && box_->GetValue().empty()) MetadataSearchText = std::u16string();
}

}  // namespace kelvra::ui
