#include "Source/UI/UI_MessageBoxWithHelp.h"

#include "Source/UI/Utility.h"
#include "yulcore/Utf16.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui {

UI_MessageBoxWithHelp::UI_MessageBoxWithHelp(yului::drawbot::SupplierInterface* supplier,
                                             std::u16string title, std::u16string text, std::uint32_t buttons,
                                             std::uint32_t defaultButton, int iconCode,
                                             yului::ui::UI_Node* parent, std::uint32_t flags,
                                             std::string helpTarget, bool targetIsWebAddress)
    : UI_MessageBox(supplier, std::move(title), std::move(text), buttons, defaultButton, iconCode, parent,
                    flags),
      helpTarget_(std::move(helpTarget)),
      targetIsWebAddress_(targetIsWebAddress) {}

void UI_MessageBoxWithHelp::HelpButtonChanged() {
  yului::utility::ResourceManager* resources = zul::utility::GetResourceManager();
  resources->SetCursor(yului::utility::ResourceManager::kCursorBusy);
  // A help page of the help client needs the help client, which this
  // installation does not have; a web address opens in the browser.
  if (targetIsWebAddress_) utility::ShellOpen(yulcore::ToUTF16(helpTarget_));
  resources->SetCursor(yului::utility::ResourceManager::kCursorNormal);
}

}  // namespace kelvra::ui
