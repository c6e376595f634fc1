/*
 * Answers modal dialogs, file dialogs and popup menus in tests from a queue of expected steps. The
 * constructor installs hooks that route whatever opens to OnDialog, OnFileDialog or OnMenu, and
 * each of these compares it with the front step only, so the order of the expectations matters. A
 * match consumes the step; a mismatch records a test failure, cancels and leaves the step queued.
 * When the script ends, guards that fail on anything opening take over the hooks.
 */
#include "yului/testing/DialogScript.h"

#include <gtest/gtest.h>

#include <QFileDialog>

#include "yulcore/Utf16.h"
#include "yului/ui/PopupMenu.h"

namespace yului::harness {

DialogScript::DialogScript() {
  // The hooks capture this, so they must be replaced before the script is gone; the destructor
  // does that.
  ui::OS_Dialog::SetModalObserver([this](ui::OS_Dialog& dialog) { OnDialog(dialog); });
  dialogs::OS_FileDialogBase::SetModalObserver([this](dialogs::OS_FileDialogBase& d) { OnFileDialog(d); });
  ui::SetPopupMenuAnswerer([this](const utility::OS_Menu& menu, ui::UI_Node*) { return OnMenu(menu); });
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
  dialogs::OS_FileDialogBase::SetModalObserver([](dialogs::OS_FileDialogBase& dialog) {
    ADD_FAILURE() << "unexpected file dialog \"" << yulcore::ToUTF8(dialog.GetTitle())
                  << "\" (no DialogScript)";
    dialog.Cancel();
  });
}

void RemoveDialogGuards() {
  ui::OS_Dialog::SetModalObserver(nullptr);
  ui::SetPopupMenuAnswerer(nullptr);
  dialogs::OS_FileDialogBase::SetModalObserver(nullptr);
}

DialogScript::~DialogScript() {
  // Replacing the hooks comes first, so none of them can still reach this script while it is torn
  // down. The guards stay installed until RemoveDialogGuards or another script replaces them.
  InstallUnexpectedDialogGuards();
  for (const Step& step : steps_)
    ADD_FAILURE() << "expected "
                  << (step.menu ? "a popup menu"
                                : (step.fileDialog ? "file dialog \"" : "dialog \"") + step.name + "\"")
                  << " never came";
}

DialogScript& DialogScript::Answer(std::string nameOrTitle, Action action) {
  // The values follow the field order of Step: menu, name, action, command, fileDialog, files.
  steps_.push_back({false, std::move(nameOrTitle), std::move(action), 0, false, {}});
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

DialogScript& DialogScript::ChooseFiles(std::string title, std::vector<std::string> paths) {
  Step step;
  step.fileDialog = true;
  step.name = std::move(title);
  step.files = std::move(paths);
  steps_.push_back(std::move(step));
  return *this;
}

void DialogScript::OnFileDialog(dialogs::OS_FileDialogBase& dialog) {
  std::string title = yulcore::ToUTF8(dialog.GetTitle());
  seen_.push_back("file dialog " + title);
  // File dialogs match by title alone, unlike other dialogs, which may also match by name.
  if (steps_.empty() || !steps_.front().fileDialog || steps_.front().name != title) {
    ADD_FAILURE() << "unexpected file dialog \"" << title << "\"";
    dialog.Cancel();
    return;
  }
  Step step = std::move(steps_.front());
  steps_.pop_front();
  if (step.files.empty()) {
    dialog.Cancel();
    return;
  }
  std::vector<std::u16string> paths;
  for (const std::string& f : step.files) paths.push_back(yulcore::ToUTF16(f));
  dialog.ChooseFiles(paths);
}

DialogScript& DialogScript::ChooseMenuItem(std::uint32_t command) {
  steps_.push_back({true, {}, nullptr, command, false, {}});
  return *this;
}

void DialogScript::OnDialog(ui::OS_Dialog& dialog) {
  std::string title = yulcore::ToUTF8(dialog.GetTitle());
  // A dialog without a name is logged under its title.
  std::string name = dialog.GetDialogName().empty() ? title : dialog.GetDialogName();
  seen_.push_back("dialog " + name);
  if (steps_.empty() || steps_.front().menu || steps_.front().fileDialog ||
      (steps_.front().name != dialog.GetDialogName() && steps_.front().name != title)) {
    ADD_FAILURE() << "unexpected dialog \"" << name << "\""
                  << (steps_.empty() ? std::string() : " (expected \"" + steps_.front().name + "\")");
    dialog.EndDialog(ui::UI_DialogViewContainer::kCancel);
    return;
  }
  // The step leaves the queue before its action runs, because the action may open another dialog;
  // that call re-enters OnDialog and must find the next step in front.
  Step step = std::move(steps_.front());
  steps_.pop_front();
  if (step.action) step.action(dialog);
  // Covers an empty action and one that leaves the dialog open, either of which would keep the
  // modal loop running.
  if (dialog.IsOpen()) dialog.EndDialog(ui::UI_DialogViewContainer::kCancel);
}

std::uint32_t DialogScript::OnMenu(const utility::OS_Menu& menu) {
  // A copy is kept before any check, so unexpected menus appear in Menus() too.
  menus_.push_back(menu);
  if (steps_.empty() || !steps_.front().menu) {
    seen_.push_back("menu");
    ADD_FAILURE() << "unexpected popup menu";
    return 0;
  }
  std::uint32_t command = steps_.front().command;
  steps_.pop_front();
  seen_.push_back("menu " + std::to_string(command));
  // Zero means dismissed and returns before the lookup, so it needs no matching menu item.
  if (command == 0) return 0;
  const utility::OS_Menu::Item* item = menu.FindCommand(command);
  // The step is already consumed here, so a missing or disabled command fails once and is not
  // reported again as left over.
  if (item == nullptr || !item->enabled) {
    ADD_FAILURE() << "menu command " << command << (item == nullptr ? " is not in the menu" : " is disabled");
    return 0;
  }
  return command;
}

}  // namespace yului::harness
