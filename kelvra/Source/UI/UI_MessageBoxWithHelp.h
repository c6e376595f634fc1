#pragma once

#include <cstdint>
#include <string>

#include "yului/dialogs/UI_MessageBox.h"

namespace kelvra::ui {

// A message box with a Help button that opens a web address with the
// desktop's handler, or a page of the help client, and leaves the box open.
class UI_MessageBoxWithHelp : public yului::dialogs::UI_MessageBox {
 public:
  UI_MessageBoxWithHelp(yului::drawbot::SupplierInterface* supplier, std::u16string title,
                        std::u16string text, std::uint32_t buttons, std::uint32_t defaultButton, int iconCode,
                        yului::ui::UI_Node* parent, std::uint32_t flags, std::string helpTarget,
                        bool targetIsWebAddress);
  const char* UI_GetClassName() const override { return "kelvra::ui::UI_MessageBoxWithHelp"; }

 protected:
  void HelpButtonChanged() override;

 private:
  std::string helpTarget_;
  bool targetIsWebAddress_;
};

}  // namespace kelvra::ui
