/*
 * Assembles the common parts of a dialog from a layout resource. Build comes first: it fills the
 * node map in which SetUpButtons then looks up the two buttons, while FrameTitle works on controls
 * its caller has already found. Missing resources or controls end a step early instead of raising
 * an error.
 */
#include "Source/UI/LayoutDialogParts.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Source/UI/FindControl.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui::layoutdialog {

yului::ui::UI_NodeP Build(yului::ui::UI_Dialog& dialog, const char* name, yului::ui::UI_NodeMap& nodes,
                          const yului::ui::UI_NodeFactory& factory) {
  dialog.SetDialogName(name);
  yului::utility::ResourceManager* resources = zul::utility::GetResourceManager();
  std::vector<std::uint8_t> layout;
  if (resources == nullptr || !resources->LoadResource(name, "xml", layout)) return nullptr;
  yului::ui::UI_NodeBuilder builder(layout, name);
  yului::ui::UI_NodeP root = builder.Build(dialog.UI_GetDrawSupplier(), &nodes, factory);
  if (!root) return nullptr;
  const yului::ui::RectF r = root->UI_GetLocalRectF(false);
  // The root keeps its size but moves to the origin, so that it covers exactly the content area
  // set next.
  root->UI_SetLocalRectF({0, 0, r.width, r.height});
  dialog.SetContentSize(r.width, r.height);
  dialog.ChildPushBack(root);
  root->UI_Show(true);
  return root;
}

void FrameTitle(yului::controls::UI_OutlineBox* frame, yului::controls::UI_StaticText* title, float margin) {
  if (frame != nullptr) frame->UI_Show(true);
  if (title != nullptr) title->UI_Show(true);
  if (frame == nullptr || title == nullptr) return;
  const float textWidth = title->GetFont()->MeasureText(title->GetText());
  // The gap in the frame's own coordinates.
  // The toolkit's text keeps one unit clear on either side: the gap is at
  // least that much wider than the text, and its bounds are whole units.
  const float left = 10.0f, right = std::ceil(10.0f + textWidth + std::max(margin, 2.0f));
  // A text 53.4 wide with margin 0 gets the minimum of 2: 10 + 53.4 + 2 = 65.4, rounded up to 66,
  // so the gap runs from 10 to 66 and is 56 wide.
  frame->SetClipRect({left, 0, right - left, 12});
  // Only the width changes; the title keeps the position and height it has in the layout.
  yului::ui::RectF label = title->UI_GetLocalRectF(true);
  label.width = right - left;
  title->UI_SetLocalRectF(label);
}

void SetUpButtons(yului::ui::UI_Dialog& dialog, const yului::ui::UI_NodeMap& nodes) {
  auto ok = FindControl<yului::controls::UI_TextButton>(nodes, "ID_BTN_OK");
  auto cancel = FindControl<yului::controls::UI_TextButton>(nodes, "ID_BTN_CANCEL");
  if (!ok || !cancel) return;
  for (const auto& button : {ok, cancel}) {
    button->SetWantsKeyboardFocus(true);
    button->UI_Show(true);
  }
  dialog.SetButtons(ok, cancel);
}

}  // namespace kelvra::ui::layoutdialog
