#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_TextButton.h"
#include "yului/ui/UI_Dialog.h"

namespace yului::dialogs {

// Button codes of message boxes; a set of buttons is their bitwise or.
namespace button {
inline constexpr std::uint32_t kOK = 1;
inline constexpr std::uint32_t kExtra = 4;  // a further button that can be relabelled
inline constexpr std::uint32_t kBrowse = 8;
inline constexpr std::uint32_t kYes = 0x10;
inline constexpr std::uint32_t kNo = 0x40;
inline constexpr std::uint32_t kCancel = 0x800;
inline constexpr std::uint32_t kHelp = 0x2000;
}  // namespace button

// Icons of message boxes.
namespace icon {
inline constexpr int kNone = 0;
inline constexpr int kStop = 1;
inline constexpr int kCaution = 2;
inline constexpr int kNote = 3;
}  // namespace icon

// A modal message: an icon, a text and a row of buttons. Pressing a button
// ends the box with that button's code (RunModal returns it), except Help,
// which calls HelpButtonChanged (the base ends the box too). Return presses
// the default button; Escape Cancel, else No, else the default button.
// Buttons are nodes with ids "ID_MSGBOX_BTN_<code in decimal>".
class UI_MessageBox : public ui::UI_Dialog {
 public:
  UI_MessageBox(drawbot::SupplierInterface* supplier, std::u16string title, std::u16string text,
                std::uint32_t buttons, std::uint32_t defaultButton, int iconCode, ui::UI_Node* parent,
                std::uint32_t flags = 0);
  const char* UI_GetClassName() const override { return "yului::dialogs::UI_MessageBox"; }

  void SetButtonText(std::uint32_t code, const std::u16string& text);
  controls::UI_TextButton* GetButton(std::uint32_t code) const;
  // A check box under the text (id "ID_MSGBOX_CHECKBOX"), and its state.
  void AddCheckbox(const std::u16string& label, bool checked);
  bool IsCheckboxChecked() const { return checkbox_ && checkbox_->GetValue() != 0; }

  bool UI_DoKeyboardEvent(ui::UI_Node* target, const ui::KeyboardEvent& event) override;
  void UI_Draw(drawbot::DrawContext& context) override;

 protected:
  // The Help button was pressed.
  virtual void HelpButtonChanged();
  virtual void ButtonPressed(std::uint32_t code);

 private:
  void Layout();
  std::map<std::uint32_t, boost::intrusive_ptr<controls::UI_TextButton>> buttons_;
  std::uint32_t default_;
  int icon_;
  ui::UI_NodeP text_;
  boost::intrusive_ptr<controls::UI_Checkbox> checkbox_;
};

namespace messagebox {
// Shows a message box and returns the code of the button pressed.
std::uint32_t Messagebox(drawbot::SupplierInterface* supplier, const std::u16string& title,
                         const std::u16string& text, std::uint32_t buttons, std::uint32_t defaultButton,
                         int iconCode, ui::UI_Node* parent);
// A box with a check box whose state starts as `checked` and is left there
// as the user left it; returns the code of the button pressed.
std::uint32_t MessageboxWithCheckbox(drawbot::SupplierInterface* supplier, const std::u16string& title,
                                     const std::u16string& text, std::uint32_t buttons,
                                     std::uint32_t defaultButton, int iconCode, ui::UI_Node* parent,
                                     const std::u16string& checkboxLabel, bool& checked);
}  // namespace messagebox

void ShowStop(drawbot::SupplierInterface* supplier, const std::u16string& title, const std::u16string& text,
              ui::UI_Node* parent);
void ShowCaution(drawbot::SupplierInterface* supplier, const std::u16string& title,
                 const std::u16string& text, ui::UI_Node* parent);
void ShowNote(drawbot::SupplierInterface* supplier, const std::u16string& title, const std::u16string& text,
              ui::UI_Node* parent);
// An error box with OK.
void SimpleErrorMessageBox(drawbot::SupplierInterface* supplier, const std::u16string& title,
                           const std::u16string& text, ui::UI_Node* parent);
// A Yes / No question; true for Yes. Labels replace "Yes" and "No" when given.
bool SimpleConfirmationBox(drawbot::SupplierInterface* supplier, const std::u16string& title,
                           const std::u16string& text, ui::UI_Node* parent,
                           const std::u16string* yesLabel = nullptr, const std::u16string* noLabel = nullptr);
// Asks for one line of text; true on OK, with the text in `text` (which
// also gives the field's first value).
bool SimpleInputBox(drawbot::SupplierInterface* supplier, const std::u16string& title,
                    const std::u16string& label, std::u16string& text, ui::UI_Node* parent = nullptr);

}  // namespace yului::dialogs
