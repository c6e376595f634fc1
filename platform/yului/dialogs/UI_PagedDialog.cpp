/*
 * Builds a dialog in which a column of names picks which of several stacked pages is visible. A
 * click or arrow key in the list goes to Activate, which swaps the pages, notifies both and
 * redraws the list. The list keeps no selection of its own but reads pages_ and active_ from the
 * dialog. AddPage does not position a page, so UpdateDialogSizes has to run after pages are added
 * or resized.
 */
#include "yului/dialogs/UI_PagedDialog.h"

#include <algorithm>

#include "yulcore/Localizer.h"
#include "yului/ui/Theme.h"

namespace yului::dialogs {

namespace {
constexpr float kListWidth = 160;
constexpr float kRow = 22;
constexpr float kMargin = 10;
constexpr float kButtonW = 80;
constexpr float kButtonH = 24;
}  // namespace

// The list of page names.
class UI_PagedDialog::PageList : public ui::UI_Node {
 public:
  explicit PageList(UI_PagedDialog* dialog) : dialog_(dialog) {
    SetID("ID_PAGEDDIALOG_LIST");
    SetWantsKeyboardFocus(true);
  }
  // The frame colour in UI_Draw depends on the focus, so a focus change must redraw the list.
  bool UI_InvalidateOnKeyboardFocusChange() const override { return true; }
  void UI_Draw(drawbot::DrawContext& context) override {
    ui::RectF r = UI_GetLocalRectF(false);
    context.FillRect(r, ui::GetColor(278));
    drawbot::FontP font = UI_GetDrawSupplier()->NewFont(ui::GetFontName(0), 11);
    const auto& pages = dialog_->GetPages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
      ui::RectF row{0, static_cast<float>(i) * kRow, r.width, kRow};
      if (i == dialog_->active_) context.FillRect(row, ui::GetColor(235));
      context.DrawText(pages[i]->GetPageName(), row.Inset(6, 0), font, ui::GetColor(24));
    }
    context.FrameRect(r, ui::GetColor(UI_HasKeyboardFocus(true) ? 234 : 20));
  }
  bool UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) override {
    if (target != this || event.GetAction() != ui::MouseEvent::kPress) return false;
    UI_GainKeyboardFocus();
    // Clamped at 0 because converting a negative float to size_t is undefined. A click at y = 50
    // gives 50 / 22 = 2.27, so row 2; one below the last row only takes the focus.
    auto index = static_cast<std::size_t>(std::max(0.f, event.GetLocalPoint(this).y / kRow));
    if (index < dialog_->GetPages().size()) dialog_->Activate(index);
    return true;
  }
  bool UI_DoKeyboardEvent(ui::UI_Node* target, const ui::KeyboardEvent& event) override {
    if (target != this || event.GetAction() != ui::KeyboardEvent::kKeyDown) return false;
    std::size_t n = dialog_->GetPages().size();
    // Selection does not wrap: Up on the first page and Down on the last are reported as
    // unhandled.
    if (event.GetCode() == ui::keycode::kUp && dialog_->active_ > 0)
      dialog_->Activate(dialog_->active_ - 1);
    else if (event.GetCode() == ui::keycode::kDown && dialog_->active_ + 1 < n)
      dialog_->Activate(dialog_->active_ + 1);
    else
      return false;
    return true;
  }

 private:
  // Not a counted pointer: the dialog already holds the list by one, and a second one back would
  // keep both alive.
  UI_PagedDialog* dialog_;
};

UI_PagedDialog::UI_PagedDialog(drawbot::SupplierInterface* supplier, std::u16string title,
                               ui::UI_Node* parent)
    : ui::UI_Dialog(supplier, std::move(title), {}, {}, false, parent), list_(new PageList(this)) {
  SetDialogName("pageddialog");
  ChildPushBack(list_);
  boost::intrusive_ptr<controls::UI_TextButton> ok(new controls::UI_TextButton),
      cancel(new controls::UI_TextButton);
  ok->SetID("ID_BTN_OK");
  ok->SetText(yulcore::config::Localize("$$$/yului/MessageBox/OK=OK"));
  cancel->SetID("ID_BTN_CANCEL");
  cancel->SetText(yulcore::config::Localize("$$$/yului/MessageBox/Cancel=Cancel"));
  ChildPushBack(cancel);
  ChildPushBack(ok);
  SetButtons(ok, cancel);
  UpdateDialogSizes();
}

void UI_PagedDialog::AddPage(const boost::intrusive_ptr<UI_PageBase>& page) {
  if (!page) return;
  pages_.push_back(page);
  page->UI_Show(pages_.size() == 1);
  // The list is child 0 and pages_ already contains the new page, so the first page goes in at 1
  // and the second at 2, ahead of the buttons.
  ChildInsert(1 + pages_.size() - 1, page);
  if (pages_.size() == 1) {
    active_ = 0;
    page->OnPageActivated();
  }
  list_->UI_Invalidate();
}

void UI_PagedDialog::UpdateDialogSizes() {
  // Minimum page area. With no larger page the dialog is 10 + 160 + 10 + 360 + 10 = 550 wide and
  // 10 + 200 + 10 + 24 + 10 = 254 high, which puts OK at x = 460 and Cancel at x = 372.
  float w = 360, h = 200;
  for (const auto& page : pages_) {
    ui::RectF r = page->UI_GetLocalRectF(false);
    w = std::max(w, r.width);
    h = std::max(h, r.height);
  }
  float width = kMargin + kListWidth + kMargin + w + kMargin;
  float height = kMargin + h + kMargin + kButtonH + kMargin;
  list_->UI_SetLocalRectF({kMargin, kMargin, kListWidth, h});
  for (const auto& page : pages_) {
    ui::RectF r = page->UI_GetLocalRectF(false);
    page->UI_SetLocalRectF({kMargin + kListWidth + kMargin, kMargin, r.width, r.height});
  }
  if (GetOkButton())
    GetOkButton()->UI_SetLocalRectF(
        {width - kMargin - kButtonW, height - kMargin - kButtonH, kButtonW, kButtonH});
  if (GetCancelButton())
    GetCancelButton()->UI_SetLocalRectF(
        {width - kMargin - 2 * kButtonW - 8, height - kMargin - kButtonH, kButtonW, kButtonH});
  SetContentSize(width, height);
}

void UI_PagedDialog::Activate(std::size_t index) {
  if (index >= pages_.size() || index == active_) return;
  // The old page is told while it is still shown and active. active_ changes before the new page
  // is told, so GetActivePage called from OnPageActivated returns the new page.
  pages_[active_]->OnPageWillBeDeactivated();
  pages_[active_]->UI_Show(false);
  active_ = index;
  pages_[active_]->UI_Show(true);
  pages_[active_]->OnPageActivated();
  list_->UI_Invalidate();
}

bool UI_PagedDialog::SetActivePage(std::uint32_t pageId) {
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i]->GetPageID() == pageId) {
      Activate(i);
      return true;
    }
  }
  // A page id that none of the pages has shows the first page.
  if (!pages_.empty()) Activate(0);
  return false;
}

UI_PageBase* UI_PagedDialog::GetActivePage() const {
  return pages_.empty() ? nullptr : pages_[active_].get();
}

int UI_PagedDialog::RunModalAndProcessResponse(bool process) {
  int response = RunModal();
  if (process) {
    // Iterating over a copy keeps the loop valid and the pages alive if a handler changes pages_.
    // A response other than kOK counts as Cancel.
    std::vector<boost::intrusive_ptr<UI_PageBase>> pages = pages_;
    for (const auto& page : pages) {
      if (response == ui::UI_DialogViewContainer::kOK)
        page->OnDialogOK();
      else
        page->OnDialogCancel();
    }
  }
  return response;
}

}  // namespace yului::dialogs
