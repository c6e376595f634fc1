#include "yului/testing/DialogScript.h"

#include <gtest/gtest.h>

#include "yulcore/Utf16.h"
#include "yului/ui/PopupMenu.h"

namespace yului::harness {

DialogScript::DialogScript() {
  ui::OS_Dialog::SetModalObserver([this](ui::OS_Dialog& dialog) { OnDialog(dialog); });
  ui::SetPopupMenuAnswerer([this](const utility::OS_Menu&, ui::UI_Node*) { return OnMenu(); });
}

void InstallUnexpectedDialogGuards() {
  ui::OS_Dialog::SetModalObserver([](ui::OS_Dialog& dialog) {
    ADD_FAILURE() << "unexpected dialog \"" << yulcore::ToUTF8(dialog.GetTitle()) << "\" (no DialogScript)";
    dialog.EndDialog(ui::UI_DialogViewContainer::kCancel);
  });
  ui::SetPopupMenuAnswerer([](const utility::OS_Menu&, ui::UI_Node*) -> std::uint32_t {
    ADD_FAILURE() << "unexpected popup menu (no DialogScript)";
    return 0;
  });
}

void RemoveDialogGuards() {
  ui::OS_Dialog::SetModalObserver(nullptr);
  ui::SetPopupMenuAnswerer(nullptr);
}

DialogScript::~DialogScript() {
  InstallUnexpectedDialogGuards();
  for (const Step& step : steps_)
    ADD_FAILURE() << "expected " << (step.menu ? "a popup menu" : "dialog \"" + step.name + "\"")
                  << " never came";
}

DialogScript& DialogScript::Answer(std::string nameOrTitle, Action action) {
  steps_.push_back({false, std::move(nameOrTitle), std::move(action), 0});
  return *this;
}

DialogScript& DialogScript::AnswerOK(std::string nameOrTitle) {
  return Answer(std::move(nameOrTitle),
                [](ui::OS_Dialog& d) { d.EndDialog(ui::UI_DialogViewContainer::kOK); });
}

DialogScript& DialogScript::AnswerCancel(std::string nameOrTitle) {
  return Answer(std::move(nameOrTitle),
                [](ui::OS_Dialog& d) { d.EndDialog(ui::UI_DialogViewContainer::kCancel); });
}

DialogScript& DialogScript::ChooseMenuItem(std::uint32_t command) {
  steps_.push_back({true, {}, nullptr, command});
  return *this;
}

void DialogScript::OnDialog(ui::OS_Dialog& dialog) {
  std::string title = yulcore::ToUTF8(dialog.GetTitle());
  std::string name = dialog.GetDialogName().empty() ? title : dialog.GetDialogName();
  seen_.push_back("dialog " + name);
  if (steps_.empty() || steps_.front().menu ||
      (steps_.front().name != dialog.GetDialogName() && steps_.front().name != title)) {
    ADD_FAILURE() << "unexpected dialog \"" << name << "\""
                  << (steps_.empty() ? std::string() : " (expected \"" + steps_.front().name + "\")");
    dialog.EndDialog(ui::UI_DialogViewContainer::kCancel);
    return;
  }
  Step step = std::move(steps_.front());
  steps_.pop_front();
  if (step.action) step.action(dialog);
  if (dialog.IsOpen()) dialog.EndDialog(ui::UI_DialogViewContainer::kCancel);
}

std::uint32_t DialogScript::OnMenu() {
  if (steps_.empty() || !steps_.front().menu) {
    seen_.push_back("menu");
    ADD_FAILURE() << "unexpected popup menu";
    return 0;
  }
  std::uint32_t command = steps_.front().command;
  steps_.pop_front();
  seen_.push_back("menu " + std::to_string(command));
  return command;
}

}  // namespace yului::harness
