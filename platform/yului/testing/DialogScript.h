#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "yului/dialogs/OS_FileDialogBase.h"
#include "yului/ui/OS_Dialog.h"
#include "yului/utility/OS_Menu.h"

namespace yului::harness {

// Answers the dialogs and popup menus a test expects, in order, while it
// lives. A dialog is recognised by its name (the layout's) or its title;
// its answer runs inside the dialog's modal loop and should end it (the
// script ends it with Cancel otherwise). A dialog or menu that nobody
// expects fails the test and is cancelled; answers left over when the
// script ends fail it too.
class DialogScript {
 public:
  using Action = std::function<void(ui::OS_Dialog&)>;

  DialogScript();
  ~DialogScript();
  DialogScript(const DialogScript&) = delete;
  DialogScript& operator=(const DialogScript&) = delete;

  DialogScript& Answer(std::string nameOrTitle, Action action);
  DialogScript& AnswerOK(std::string nameOrTitle);
  DialogScript& AnswerCancel(std::string nameOrTitle);
  // The next popup menu chooses `command` (0: dismissed). As for a user, a
  // command the menu lacks or shows disabled cannot be chosen: the test
  // fails and the menu is dismissed.
  DialogScript& ChooseMenuItem(std::uint32_t command);
  // The next file dialog (recognised by its title) chooses `paths`, or is
  // cancelled when `paths` is empty.
  DialogScript& ChooseFiles(std::string title, std::vector<std::string> paths);

  std::size_t Remaining() const { return steps_.size(); }
  // Dialogs and menus seen, as "dialog NAME" and "menu COMMAND" lines.
  const std::vector<std::string>& Seen() const { return seen_; }
  // The popup menus shown so far, as they were shown.
  const std::vector<utility::OS_Menu>& Menus() const { return menus_; }

 private:
  struct Step {
    bool menu = false;
    std::string name;
    Action action;
    std::uint32_t command = 0;
    bool fileDialog = false;
    std::vector<std::string> files;
  };
  void OnDialog(ui::OS_Dialog& dialog);
  void OnFileDialog(dialogs::OS_FileDialogBase& dialog);
  std::uint32_t OnMenu(const utility::OS_Menu& menu);

  std::deque<Step> steps_;
  std::vector<std::string> seen_;
  std::vector<utility::OS_Menu> menus_;
};

// Without a script, a dialog, file dialog or popup menu that opens during a test fails
// it and is cancelled (UiPump installs this for its lifetime), so a test
// never hangs in a modal loop.
void InstallUnexpectedDialogGuards();
void RemoveDialogGuards();

}  // namespace yului::harness
