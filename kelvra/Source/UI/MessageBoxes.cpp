/*
 * Puts up modal messages over the workspace's main window by handing them to the toolkit's dialog
 * functions. Each public function looks up the current workspace when called, takes the draw
 * supplier and the parent window from it, and returns early when there is none. The three plain
 * alerts share one template for this; the functions that return a value or change an argument do
 * the lookup themselves. Nothing is kept between calls.
 */
#include "Source/UI/MessageBoxes.h"

#include "Source/UI/UI_MessageBoxWithHelp.h"
#include "yului/dialogs/UI_MessageBox.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"
#include "zul/app/App.h"

namespace kelvra::ui {

namespace {

// Null has two causes: no application object, or an application that has no workspace at the
// moment. The pointer is fetched again for each message and not stored, since the answer changes
// during start-up and shut-down.
yulworkspace::workspace::Workspace* CurrentWorkspace() {
  zul::app::App* app = zul::app::App::GetApp();
  return app != nullptr ? app->GetWorkspace() : nullptr;
}

// The toolkit's flags of a box with Help.
constexpr std::uint32_t kHelpBoxFlags = 0x86c00080;

// Fits toolkit functions that take draw supplier, title, text and parent window in that order. The
// result of `show` is dropped, so a box whose answer matters can't go through here.
template <class Show>
void ShowOverMainWindow(Show show, const std::u16string& title, const std::u16string& text) {
  yulworkspace::workspace::Workspace* workspace = CurrentWorkspace();
  if (workspace == nullptr) return;
  show(workspace->GetDrawSupplier(), title, text, workspace->GetMainTopLevelWindow());
}

}  // namespace

void ShowStopAlert(const std::u16string& title, const std::u16string& text) {
  ShowOverMainWindow(&yului::dialogs::ShowStop, title, text);
}

void ShowCautionAlert(const std::u16string& title, const std::u16string& text) {
  ShowOverMainWindow(&yului::dialogs::ShowCaution, title, text);
}

void ShowNoteAlert(const std::u16string& title, const std::u16string& text) {
  ShowOverMainWindow(&yului::dialogs::ShowNote, title, text);
}

bool ShowConfirmation(const std::u16string& title, const std::u16string& text) {
  yulworkspace::workspace::Workspace* workspace = CurrentWorkspace();
  // The caller can't tell this false from a user who declined, so the action to be confirmed is
  // not carried out.
  if (workspace == nullptr) return false;
  return yului::dialogs::SimpleConfirmationBox(workspace->GetDrawSupplier(), title, text,
                                               workspace->GetMainTopLevelWindow());
}

void ShowNoteWithCheckbox(const std::u16string& title, const std::u16string& text,
                          const std::u16string& checkboxLabel, bool& checked) {
  yulworkspace::workspace::Workspace* workspace = CurrentWorkspace();
  // `checked` keeps the caller's value on this path.
  if (workspace == nullptr) return;
  // kOK is passed twice: first as the set of buttons, then as the default among them.
  yului::dialogs::messagebox::MessageboxWithCheckbox(
      workspace->GetDrawSupplier(), title, text, yului::dialogs::button::kOK, yului::dialogs::button::kOK,
      yului::dialogs::icon::kNote, workspace->GetMainTopLevelWindow(), checkboxLabel, checked);
}

std::uint32_t ShowButtonBox(const std::u16string& title, const std::u16string& text, std::uint32_t buttons,
                            std::uint32_t defaultButton, int icon) {
  yulworkspace::workspace::Workspace* workspace = CurrentWorkspace();
  if (workspace == nullptr) return 0;
  return yului::dialogs::messagebox::Messagebox(workspace->GetDrawSupplier(), title, text, buttons,
                                                defaultButton, icon, workspace->GetMainTopLevelWindow());
}

std::uint32_t ShowMessageBoxWithHelp(const std::u16string& title, const std::u16string& text,
                                     std::uint32_t buttons, int icon, const std::u16string* helpLabel,
                                     const std::u16string* extraLabel, const std::string& helpTarget,
                                     bool targetIsWebAddress) {
  yulworkspace::workspace::Workspace* workspace = CurrentWorkspace();
  if (workspace == nullptr) return 0;
  // The intrusive_ptr holds a reference until the function returns, so the box still exists when
  // its response is read after RunModal.
  boost::intrusive_ptr<UI_MessageBoxWithHelp> box(new UI_MessageBoxWithHelp(
      workspace->GetDrawSupplier(), title, text, buttons, yului::dialogs::button::kOK, icon,
      workspace->GetMainTopLevelWindow(), kHelpBoxFlags, helpTarget, targetIsWebAddress));
  // Labels have to be in place before RunModal, which blocks until the box closes. A null pointer
  // keeps the button's own label, while a pointer to an empty string still replaces it.
  if (helpLabel != nullptr) box->SetButtonText(yului::dialogs::button::kHelp, *helpLabel);
  if (extraLabel != nullptr) box->SetButtonText(yului::dialogs::button::kExtra, *extraLabel);
  box->RunModal();
  return static_cast<std::uint32_t>(box->GetResponse());
}

}  // namespace kelvra::ui
