/*
 * Assembles a fixed-size start dialog from two pictures, a list of actions, a list of recent
 * documents and an exit button. The constructor makes the permanent controls; AddAction and
 * SetMRUList add items as children and call Layout to place everything again. Clicks and key
 * commands that finish the dialog pass their id to EndDialog.
 */
#include "yului/sharedui/YULWelcomeDlog.h"

#include <QDialog>

#include "yului/drawbot/DrawContext.h"
#include "yului/ui/Theme.h"
#include "yului/utility/DrawbotImageResourceCache.h"
#include "yului/utility/ResourceManager.h"

namespace yului::sharedui {

namespace {

utility::DrawbotImageResourceCache& Pictures() {
  // One cache serves all welcome dialogs of the process and is never destroyed.
  static utility::DrawbotImageResourceCache* cache = new utility::DrawbotImageResourceCache;
  return *cache;
}

constexpr float kBannerHeight = 72;
constexpr float kFooterHeight = 28;
constexpr float kMargin = 24;
constexpr float kActionHeight = 52;
constexpr float kRecentHeight = 22;
constexpr float kColumn = 280;

}  // namespace

YULWelcomeDlog::YULWelcomeDlog(utility::ResourceManager* resources, drawbot::SupplierInterface* supplier,
                               std::u16string title, const std::string& topPicture,
                               const std::string& bottomPicture, std::u16string exitText,
                               std::u16string recentLabel, ui::UI_Node* parent)
    : UI_Dialog(supplier, std::move(title), {}, {kWidth, kHeight}, false, parent, true, false, false),
      resources_(resources) {
  SetDialogName("welcome");
  // Only the actions end it: no close box.
  if (QDialog* dialog = GetQDialog())
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  if (resources_) {
    top_ = Pictures().GetImage(resources_, UI_GetDrawSupplier(), topPicture);
    bottom_ = Pictures().GetImage(resources_, UI_GetDrawSupplier(), bottomPicture);
  }
  recentLabel_ = new controls::UI_StaticText;
  recentLabel_->SetID("ID_WELCOME_RECENT_LABEL");
  recentLabel_->SetValue(std::move(recentLabel));
  recentLabel_->SetFontStyleName("Bold");
  ChildPushBack(recentLabel_);
  exit_ = new controls::UI_TextButton;
  exit_->SetID("ID_WELCOME_EXIT");
  exit_->SetText(std::move(exitText));
  // exitId_ is read when the button fires, so SetExitAction may be called after construction;
  // until then the id is 0.
  exit_->NotifyWhenChanged([this](const controls::UI_ControlChangedMessage&) { EndDialog(exitId_); });
  ChildPushBack(exit_);
  // Layout dereferences recentLabel_ and exit_, so it can run only once both exist.
  Layout();
}

void YULWelcomeDlog::AddAction(int id, std::u16string label, const std::string& picture) {
  AddAction(std::move(label), picture, [this, id] { EndDialog(id); });
}

void YULWelcomeDlog::AddAction(std::u16string label, const std::string& picture,
                               std::function<void()> handler) {
  drawbot::ImageP image =
      resources_ ? Pictures().GetImage(resources_, UI_GetDrawSupplier(), picture) : nullptr;
  boost::intrusive_ptr<YULWelcomeItem> item(new YULWelcomeItem(std::move(label), image, std::move(handler)));
  // The size before the push numbers the items from zero: the first is ID_WELCOME_ACTION_0.
  item->SetID("ID_WELCOME_ACTION_" + std::to_string(actions_.size()));
  item->SetTextSize(14);
  actions_.push_back(item);
  ChildPushBack(item);
  Layout();
}

void YULWelcomeDlog::AddKeyCommand(ui::KeyboardCode key, int keyAction, ui::Modifiers modifiers, int id) {
  // Other key actions are ignored and add no command.
  if (keyAction == kKeyPressed) keys_.push_back({key, modifiers, id});
}

void YULWelcomeDlog::SetMRUList(std::vector<MRUEntry> entries, int id, int truncation) {
  // The new list replaces the old one. Clearing recent_ alone would leave the old items in the
  // dialog's child list.
  for (const auto& item : recent_) ChildRemove(item.get());
  recent_.clear();
  for (MRUEntry& entry : entries) {
    // The callback keeps its own copy of the path, because entries is gone by the time an item is
    // chosen.
    std::u16string path = entry.second;
    boost::intrusive_ptr<YULWelcomeItem> item(
        new YULWelcomeItem(std::move(entry.first), nullptr, [this, id, path] {
          // The path is stored before the dialog ends, so it is ready for GetSelectedMRUItem when
          // ExecDlog returns.
          selected_ = path;
          EndDialog(id);
        }));
    item->SetID("ID_WELCOME_RECENT_" + std::to_string(recent_.size()));
    item->UI_SetToolTip(path);
    item->SetTruncation(truncation);
    recent_.push_back(item);
    ChildPushBack(item);
  }
  Layout();
}

void YULWelcomeDlog::Layout() {
  // Actions start at 72 + 24 = 96 and step by 52, so the second sits at 148. Each is 46 tall,
  // which leaves a gap of 6.
  float y = kBannerHeight + kMargin;
  for (const auto& item : actions_) {
    item->UI_SetLocalRectF({kMargin, y, kColumn - 2 * kMargin, kActionHeight - 6});
    y += kActionHeight;
  }
  recentLabel_->UI_SetLocalRectF({kColumn, kBannerHeight + kMargin - 4, kWidth - kColumn - kMargin, 20});
  // The limit is 372 - 28 - 24 - 24 = 296. Rows start at 118 and take 22 each, so the eighth ends
  // at 294 and shows, while a ninth would end at 316 and is hidden. Hidden rows stay in recent_.
  float bottom = kHeight - kFooterHeight - kMargin - 24;
  y = kBannerHeight + kMargin + 22;
  for (const auto& item : recent_) {
    item->UI_SetLocalRectF({kColumn, y, kWidth - kColumn - kMargin, kRecentHeight});
    item->UI_Show(y + kRecentHeight <= bottom);
    y += kRecentHeight;
  }
  exit_->UI_SetLocalRectF({kWidth - kMargin - 90, kHeight - kFooterHeight - 34, 90, 24});
}

void YULWelcomeDlog::UI_Draw(drawbot::DrawContext& context) {
  ui::RectF r = UI_GetLocalRectF(false);
  context.FillRect(r, ui::GetColor(277));
  // Both pictures are given the full width and a fixed band height, whatever their own size.
  if (top_) context.DrawImage(top_, {0, 0, r.width, kBannerHeight});
  if (bottom_) context.DrawImage(bottom_, {0, r.height - kFooterHeight, r.width, kFooterHeight});
  context.DrawLine({kColumn - 12, kBannerHeight + kMargin},
                   {kColumn - 12, r.height - kFooterHeight - kMargin}, ui::GetColor(20));
  UI_DrawChildren(context);
}

bool YULWelcomeDlog::UI_DoKeyboardEvent(ui::UI_Node* target, const ui::KeyboardEvent& event) {
  // Commands are tried before the Escape check, so a command bound to Escape still works. Code and
  // modifiers must both match exactly, and the first match in the order of adding wins. Escape is
  // then swallowed for any key action, not just key down, and other keys go to the base dialog.
  if (event.GetAction() == ui::KeyboardEvent::kKeyDown)
    for (const Key& k : keys_)
      if (k.key == event.GetCode() && k.modifiers == event.GetModKey()) {
        EndDialog(k.id);
        return true;
      }
  // Escape would cancel an ordinary dialog; here it does nothing.
  if (event.GetCode() == ui::keycode::kEscape) return true;
  return UI_Dialog::UI_DoKeyboardEvent(target, event);
}

}  // namespace yului::sharedui
