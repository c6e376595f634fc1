/*
 * Shows the current status-line message as coloured text in a box. The view listens to the
 * receiver for its whole life, while Initialize builds the controls from an XML layout and
 * measures how far the text sits inside the box. A message updates the text control and the stored
 * background colour and then asks for a redraw; drawing paints that colour first and the children
 * over it. Until Initialize has found the controls, a message changes only the stored colour and
 * paint flag, and no background is filled.
 */
#include "Source/UI/UserNotifications_View.h"

#include <algorithm>
#include <string>
#include <vector>

#include "yulcore/Trace.h"
#include "yulcore/Utf16.h"
#include "yului/ui/UI_NodeBuilder.h"

// Each message the status line shows, at detail level 4, for a tool that
// watches the running program (KELVRA_TRACE="ui.statusline=4").
YUL_TRACE_CATEGORY("ui.statusline")

namespace kelvra::ui {

namespace {
yului::ui::UI_Color ToUi(const NotificationColor& c) { return {c.red, c.green, c.blue, c.alpha}; }
}  // namespace

UserNotifications_View::UserNotifications_View(UserNotificationReceiver& statusLine)
    : statusLine_(statusLine) {
  statusLine_.Listeners().AddListener(this);
}

// Without this the receiver would go on calling a destroyed view. The receiver must outlive the
// view, because it is held by reference and used here.
UserNotifications_View::~UserNotifications_View() { statusLine_.Listeners().RemoveListener(this); }

void UserNotifications_View::Initialize(yului::utility::ResourceManager& resources,
                                        yului::drawbot::SupplierInterface* supplier) {
  std::vector<std::uint8_t> bytes;
  // A missing resource or a failed build leaves the controls null; the other methods test for
  // that, so the strip stays blank.
  if (!resources.LoadResource("UserNotifications", "xml", bytes)) return;
  yului::ui::UI_NodeMap ids;
  yului::ui::UI_NodeBuilder builder(bytes, "UserNotifications");
  layout_ = builder.Build(supplier, &ids);
  if (!layout_) return;
  ChildPushBack(layout_);
  auto find = [&](const char* id) { return ids.count(id) != 0 ? ids[id] : yului::ui::UI_NodeP(); };
  if (!find("ID_LAYOUT_USER_NOTIFICATIONS")) return;
  // The cast gives null when the id belongs to another kind of control, which is then treated like
  // a missing one.
  text_ = boost::intrusive_ptr<yului::controls::UI_StaticText>(
      dynamic_cast<yului::controls::UI_StaticText*>(find("ID_STATIC_NOTIFICATIONS").get()));
  outline_ = boost::intrusive_ptr<yului::controls::UI_OutlineBox>(
      dynamic_cast<yului::controls::UI_OutlineBox*>(find("ID_OUTLINEBOX_NOTIFICATIONS").get()));
  if (text_) {
    text_->SetCustomTextColor({1, 1, 1, 1});
    text_->UI_Show(false);
  }
  if (text_ && outline_) {
    const yului::ui::RectF text = text_->UI_GetLocalRectF(true);
    const yului::ui::RectF box = outline_->UI_GetLocalRectF(true);
    // The rectangle holds four distances here, not a position and size. A box of 200 x 20 at 0,0
    // with text of 188 x 14 at 6,3 gives 6, 3, 6, 3.
    textInset_ = {text.x - box.x, text.y - box.y, box.Right() - text.Right(), box.Bottom() - text.Bottom()};
  }
}

void UserNotifications_View::UserNotificationChanged(UserNotificationReceiver* current) {
  paintBackground_ = false;
  if (text_) text_->UI_Show(false);
  UI_Invalidate();
  if (text_) {
    // The receiver's fields are read within this call; once the listeners have returned, the next
    // message may replace them.
    text_->SetValue(current->Text());
    text_->SetCustomTextColor(ToUi(current->TextColor()));
    text_->SetFontStyleName(NotificationFontStyle(current->Emphasis()));
  }
  // Set even without a text control, so a layout that has just the box still shows the message's
  // colour.
  background_ = ToUi(current->BackgroundColor());
  paintBackground_ = true;
  if (text_) text_->UI_Show(true);
  UI_Invalidate();
  YUL_LOG(4, "shows \"%s\"", yulcore::ToUTF8(current->Text()).c_str());
}

void UserNotifications_View::UI_Draw(yului::drawbot::DrawContext& context) {
  if (paintBackground_ && outline_) {
    const yului::ui::RectF box = outline_->UI_GetLocalRectF(true);
    // Leaves 2 units free at the left, right and bottom and 1 at the top: a box of 200 x 20 at 0,0
    // is filled from 2,1 to 198,18.
    context.FillRect({box.x + 2, box.y + 1, box.width - 4, box.height - 3}, background_);
  }
  // Comes after the fill, which would otherwise cover the text.
  UI_DrawChildren(context);
}

void UserNotifications_View::UI_SizeChanged(const yului::ui::RectF& localRect) {
  UI_SubView::UI_SizeChanged(localRect);
  // The layout's constraints widen the box with the strip; the text keeps
  // its place inside the box.
  if (text_ && outline_) {
    const yului::ui::RectF box = outline_->UI_GetLocalRectF(true);
    // With side insets of 6 and 6, a box 300 wide gives a text width of 288; one 10 wide would
    // give -2, which is raised to 0.
    text_->UI_SetLocalRectF({box.x + textInset_.x, box.y + textInset_.y,
                             std::max(0.0f, box.width - textInset_.x - textInset_.width),
                             std::max(0.0f, box.height - textInset_.y - textInset_.height)});
  }
  UI_Invalidate();
  // Where the strip's parts lie after a resize, for a tool that checks the
  // text stays inside its box (level 5).
  const auto put = [](const yului::ui::UI_Node* node) {
    if (node == nullptr) return std::string("none");
    const yului::ui::RectF r = node->UI_GetLocalRectF(true);
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
  };
  YUL_LOG(5, "resized: view %s, layout %s, text %s, box %s", put(this).c_str(), put(layout_.get()).c_str(),
          put(text_.get()).c_str(), put(outline_.get()).c_str());
}

}  // namespace kelvra::ui
