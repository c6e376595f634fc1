/*
 * Builds and runs the message box, and offers ready-made calls for common questions. The
 * constructor creates the text and the buttons, Layout places them and sets the box's size, and a
 * click or key goes through ButtonPressed to EndDialog with the button's code. RunModal then hands
 * that code back to the calling function. SimpleInputBox stands apart: it puts a plain UI_Dialog
 * together by hand and shares only the measures and labels.
 */
#include "yului/dialogs/UI_MessageBox.h"

#include <QFontMetricsF>
#include <algorithm>

#include "yulcore/Localizer.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/controls/UI_TextEdit.h"
#include "yului/ui/Theme.h"

namespace yului::dialogs {

namespace {

// The width is fixed; Layout works out the height from the text.
constexpr float kWidth = 380;
constexpr float kIcon = 32;
constexpr float kMargin = 14;
constexpr float kButtonW = 80;
constexpr float kButtonH = 24;

std::u16string DefaultLabel(std::uint32_t code) {
  using yulcore::config::Localize;
  switch (code) {
    case button::kOK:
      return Localize("$$$/yului/MessageBox/OK=OK");
    case button::kCancel:
      return Localize("$$$/yului/MessageBox/Cancel=Cancel");
    case button::kYes:
      return Localize("$$$/yului/MessageBox/Yes=Yes");
    case button::kNo:
      return Localize("$$$/yului/MessageBox/No=No");
    case button::kHelp:
      return Localize("$$$/yului/MessageBox/Help=Help");
    case button::kBrowse:
      return Localize("$$$/yului/MessageBox/Browse=Browse...");
    // button::kExtra ends up here; SetButtonText can give it a label that fits.
    default:
      return Localize("$$$/yului/MessageBox/More=More");
  }
}

}  // namespace

UI_MessageBox::UI_MessageBox(drawbot::SupplierInterface* supplier, std::u16string title, std::u16string text,
                             std::uint32_t buttons, std::uint32_t defaultButton, int iconCode,
                             ui::UI_Node* parent, std::uint32_t)
    : ui::UI_Dialog(supplier, std::move(title), {}, {}, false, parent),
      default_(defaultButton),
      icon_(iconCode) {
  SetDialogName("messagebox");
  // A box asked for without buttons still gets OK, so it can be closed.
  if (!buttons) buttons = button::kOK;
  auto* label = new controls::UI_StaticText;
  label->SetMultiLine(true);
  label->SetValue(std::move(text));
  label->SetID("ID_MSGBOX_TEXT");
  text_ = label;
  ChildPushBack(text_);
  // Right to left: OK, Cancel, Yes, No, the extra button; Help on the left.
  for (std::uint32_t code : {button::kOK, button::kYes, button::kNo, button::kExtra, button::kBrowse,
                             button::kCancel, button::kHelp}) {
    // buttons is a set of bits, so each code is tested on its own. This loop sets the order of the
    // children, while Layout has its own order for their places.
    if (!(buttons & code)) continue;
    boost::intrusive_ptr<controls::UI_TextButton> b(new controls::UI_TextButton);
    b->SetID("ID_MSGBOX_BTN_" + std::to_string(code));
    b->SetText(DefaultLabel(code));
    b->NotifyWhenChanged([this, code](const controls::UI_ControlChangedMessage&) { ButtonPressed(code); });
    b->SetDefault(code == default_);
    buttons_[code] = b;
    ChildPushBack(b);
  }
  // A default that is not among the buttons gives way to the first entry of buttons_; Return and
  // the starting focus rely on default_ naming a real button.
  if (!buttons_.count(default_)) default_ = buttons_.begin()->first;
  buttons_[default_]->SetDefault(true);
  Layout();
  buttons_[default_]->UI_GainKeyboardFocus();
}

void UI_MessageBox::Layout() {
  // With an icon the text starts at 14 + 32 + 14 = 60 and is 380 - 60 - 14 = 306 wide; without one
  // it starts at 14 and is 352 wide.
  float textX = kMargin + (icon_ != icon::kNone ? kIcon + kMargin : 0);
  float textW = kWidth - textX - kMargin;
  QFontMetricsF metrics(static_cast<controls::UI_StaticText*>(text_.get())->GetFont()->GetQFont());
  // The height of 10000 leaves room to wrap freely, so the result tells how tall the text is at
  // this width.
  QRectF needed = metrics.boundingRect(
      QRectF(0, 0, textW, 10000), Qt::TextWordWrap,
      QString::fromStdU16String(static_cast<controls::UI_StaticText*>(text_.get())->GetValue()));
  // At least the icon's height, so a short text leaves the icon its room: the lowest box is 14 +
  // 32 + 14 + 24 + 14 = 98 high.
  float textH = std::max(kIcon, static_cast<float>(needed.height()) + 4);
  text_->UI_SetLocalRectF({textX, kMargin, textW, textH});
  float height = kMargin + textH + kMargin + kButtonH + kMargin;
  if (checkbox_) {
    checkbox_->UI_SetLocalRectF({textX, kMargin + textH + 6, textW, 20});
    // 6 of gap and 20 of checkbox push the button row down.
    height += 26;
  }
  // The first button present starts at 380 - 14 - 80 = 286 and the next at 198; codes without a
  // button leave no gap.
  float x = kWidth - kMargin - kButtonW;
  for (std::uint32_t code :
       {button::kOK, button::kCancel, button::kYes, button::kNo, button::kExtra, button::kBrowse}) {
    auto it = buttons_.find(code);
    if (it == buttons_.end()) continue;
    it->second->UI_SetLocalRectF({x, height - kMargin - kButtonH, kButtonW, kButtonH});
    x -= kButtonW + 8;
  }
  if (auto help = buttons_.find(button::kHelp); help != buttons_.end())
    help->second->UI_SetLocalRectF({kMargin, height - kMargin - kButtonH, kButtonW, kButtonH});
  SetContentSize(kWidth, height);
}

void UI_MessageBox::SetButtonText(std::uint32_t code, const std::u16string& text) {
  // A code the box has no button for is ignored.
  if (controls::UI_TextButton* b = GetButton(code)) b->SetText(text);
}

controls::UI_TextButton* UI_MessageBox::GetButton(std::uint32_t code) const {
  auto it = buttons_.find(code);
  return it == buttons_.end() ? nullptr : it->second.get();
}

void UI_MessageBox::AddCheckbox(const std::u16string& label, bool checked) {
  // A second call changes the one checkbox instead of adding another.
  if (!checkbox_) {
    checkbox_.reset(new controls::UI_Checkbox);
    checkbox_->SetID("ID_MSGBOX_CHECKBOX");
    ChildPushBack(checkbox_);
  }
  checkbox_->SetText(label);
  checkbox_->SetValue(checked ? 1 : 0);
  // The checkbox makes the box taller and moves the buttons, so everything is placed again.
  Layout();
}

void UI_MessageBox::HelpButtonChanged() { EndDialog(static_cast<int>(button::kHelp)); }

void UI_MessageBox::ButtonPressed(std::uint32_t code) {
  if (code == button::kHelp)
    HelpButtonChanged();
  else
    EndDialog(static_cast<int>(code));
}

// Goes by default_ and not by the node the key was meant for, so Return gives the default even if
// another button has the focus.
bool UI_MessageBox::UI_DoKeyboardEvent(ui::UI_Node*, const ui::KeyboardEvent& event) {
  if (event.GetAction() != ui::KeyboardEvent::kKeyDown) return false;
  switch (event.GetCode()) {
    case ui::keycode::kReturn:
    case ui::keycode::kEnter:
      ButtonPressed(default_);
      return true;
    case ui::keycode::kEscape:
      // Escape means Cancel, else No, else the default: an OK-only box closes with OK.
      ButtonPressed(buttons_.count(button::kCancel) ? button::kCancel
                    : buttons_.count(button::kNo)   ? button::kNo
                                                    : default_);
      return true;
    default:
      return false;
  }
}

void UI_MessageBox::UI_Draw(drawbot::DrawContext& context) {
  context.FillRect(UI_GetLocalRectF(false), ui::GetColor(277));
  if (icon_ != icon::kNone) {
    ui::RectF r{kMargin, kMargin, kIcon, kIcon};
    // Any icon code left over after kStop and kCaution is drawn as a note.
    ui::UI_Color colour = ui::GetColor(icon_ == icon::kStop ? 282 : icon_ == icon::kCaution ? 1001 : 234);
    context.FillEllipse(r, colour);
    drawbot::FontP font = context.GetSupplier()->NewFont(ui::GetFontName(0), 22, drawbot::Font::kBold);
    const char16_t* mark = icon_ == icon::kStop ? u"\u00d7" : icon_ == icon::kCaution ? u"!" : u"i";
    context.DrawText(mark, r, font, {1, 1, 1, 1}, drawbot::kAlignCenter, drawbot::kTruncateNone);
  }
  UI_DrawChildren(context);
}

namespace messagebox {

std::uint32_t Messagebox(drawbot::SupplierInterface* supplier, const std::u16string& title,
                         const std::u16string& text, std::uint32_t buttons, std::uint32_t defaultButton,
                         int iconCode, ui::UI_Node* parent) {
  boost::intrusive_ptr<UI_MessageBox> box(
      new UI_MessageBox(supplier, title, text, buttons, defaultButton, iconCode, parent));
  return static_cast<std::uint32_t>(box->RunModal());
}

std::uint32_t MessageboxWithCheckbox(drawbot::SupplierInterface* supplier, const std::u16string& title,
                                     const std::u16string& text, std::uint32_t buttons,
                                     std::uint32_t defaultButton, int iconCode, ui::UI_Node* parent,
                                     const std::u16string& checkboxLabel, bool& checked) {
  boost::intrusive_ptr<UI_MessageBox> box(
      new UI_MessageBox(supplier, title, text, buttons, defaultButton, iconCode, parent));
  box->AddCheckbox(checkboxLabel, checked);
  const auto pressed = static_cast<std::uint32_t>(box->RunModal());
  // Read while box still holds the dialog; the caller gets the state whichever button was pressed.
  checked = box->IsCheckboxChecked();
  return pressed;
}

}  // namespace messagebox

void ShowStop(drawbot::SupplierInterface* s, const std::u16string& title, const std::u16string& text,
              ui::UI_Node* parent) {
  // With OK alone there is one possible answer, so the result is dropped.
  messagebox::Messagebox(s, title, text, button::kOK, button::kOK, icon::kStop, parent);
}

void ShowCaution(drawbot::SupplierInterface* s, const std::u16string& title, const std::u16string& text,
                 ui::UI_Node* parent) {
  messagebox::Messagebox(s, title, text, button::kOK, button::kOK, icon::kCaution, parent);
}

void ShowNote(drawbot::SupplierInterface* s, const std::u16string& title, const std::u16string& text,
              ui::UI_Node* parent) {
  messagebox::Messagebox(s, title, text, button::kOK, button::kOK, icon::kNote, parent);
}

void SimpleErrorMessageBox(drawbot::SupplierInterface* s, const std::u16string& title,
                           const std::u16string& text, ui::UI_Node* parent) {
  ShowStop(s, title, text, parent);
}

bool SimpleConfirmationBox(drawbot::SupplierInterface* s, const std::u16string& title,
                           const std::u16string& text, ui::UI_Node* parent, const std::u16string* yesLabel,
                           const std::u16string* noLabel) {
  // Built here and not through Messagebox, because the labels have to be changed before it runs.
  boost::intrusive_ptr<UI_MessageBox> box(
      new UI_MessageBox(s, title, text, button::kYes | button::kNo, button::kYes, icon::kCaution, parent));
  if (yesLabel) box->SetButtonText(button::kYes, *yesLabel);
  if (noLabel) box->SetButtonText(button::kNo, *noLabel);
  // Return answers Yes, the default; Escape finds no Cancel and answers No, which gives false.
  return static_cast<std::uint32_t>(box->RunModal()) == button::kYes;
}

bool SimpleInputBox(drawbot::SupplierInterface* s, const std::u16string& title, const std::u16string& label,
                    std::u16string& text, ui::UI_Node* parent) {
  boost::intrusive_ptr<ui::UI_Dialog> dialog(new ui::UI_Dialog(s, title, {}, {360, 110}, false, parent));
  dialog->SetDialogName("inputbox");
  boost::intrusive_ptr<controls::UI_StaticText> caption(new controls::UI_StaticText);
  caption->SetValue(label);
  caption->UI_SetLocalRectF({kMargin, 12, 360 - 2 * kMargin, 18});
  boost::intrusive_ptr<controls::UI_TextEdit> edit(new controls::UI_TextEdit);
  edit->SetID("ID_INPUTBOX_TEXT");
  edit->SetValue(text);
  edit->UI_SetLocalRectF({kMargin, 34, 360 - 2 * kMargin, 22});
  boost::intrusive_ptr<controls::UI_TextButton> ok(new controls::UI_TextButton),
      cancel(new controls::UI_TextButton);
  ok->SetID("ID_BTN_OK");
  ok->SetText(DefaultLabel(button::kOK));
  // OK lands at x = 360 - 14 - 80 = 266 and Cancel to its left at 178, both at y = 110 - 14 - 24 =
  // 72.
  ok->UI_SetLocalRectF({360 - kMargin - kButtonW, 110 - kMargin - kButtonH, kButtonW, kButtonH});
  cancel->SetID("ID_BTN_CANCEL");
  cancel->SetText(DefaultLabel(button::kCancel));
  cancel->UI_SetLocalRectF({360 - kMargin - 2 * kButtonW - 8, 110 - kMargin - kButtonH, kButtonW, kButtonH});
  for (const ui::UI_NodeP& n :
       {ui::UI_NodeP(caption), ui::UI_NodeP(edit), ui::UI_NodeP(cancel), ui::UI_NodeP(ok)})
    dialog->ChildPushBack(n);
  dialog->SetButtons(ok, cancel);
  edit->UI_GainKeyboardFocus();
  // Unless OK ends the dialog, text keeps what the caller passed in.
  if (dialog->RunModal() != ui::UI_DialogViewContainer::kOK) return false;
  // GetValue reads the field itself, so text not yet committed is included.
  text = edit->GetValue();
  return true;
}

}  // namespace yului::dialogs
