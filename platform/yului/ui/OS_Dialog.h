#pragma once

#include <functional>
#include <string>

#include "yului/ui/UI_Node.h"

class QDialog;

namespace yului::ui {

// Responses of a dialog.
struct UI_DialogViewContainer {
  enum Response : int { kNone = 0, kOK = 1, kCancel = 2 };
};

// A dialog window (a QDialog) whose content is a node tree: the dialog's
// node is the root and its rectangle the client area. RunModal nests Qt's
// event loop until the dialog closes and returns its response.
class OS_Dialog : public UI_Node {
 public:
  OS_Dialog(std::u16string title, UI_Node* parent);
  ~OS_Dialog() override;
  const char* UI_GetClassName() const override { return "yului::ui::OS_Dialog"; }

  // The size asked for; a dialog is never narrower than its title needs
  // (TitleWidth).
  void SetContentSize(float width, float height);
  // The width a title bar needs to show `title` whole, with the window
  // manager's buttons beside it.
  static float TitleWidth(const std::u16string& title);
  void SetTitle(const std::u16string& title);
  const std::u16string& GetTitle() const { return title_; }
  // A name for the dialog that tests answer it by (the layout's name).
  void SetDialogName(std::string name) { name_ = std::move(name); }
  const std::string& GetDialogName() const { return name_; }

  virtual int RunModal();
  // Runs the dialog as RunModal does, but holds off only its owner window's
  // content instead of blocking every window: the owner's title bar stays
  // live, so its close button reaches the owner (a window that a modal
  // dialog blocks never hears of its close).
  int RunOverOwner();
  // Shows the dialog without blocking.
  void Show();
  // Closes the dialog with `response` (RunModal returns it).
  virtual void EndDialog(int response);
  int GetResponse() const { return response_; }
  bool IsOpen() const;
  // Runs once, when the dialog has closed, with the response.
  void SetPostCloseCallback(std::function<void(int)> callback) { postClose_ = std::move(callback); }
  QDialog* GetQDialog() const;

  // Tests see every dialog that opens: `observer` runs inside the dialog's
  // modal loop, right after it is shown (DialogScript answers it there).
  static void SetModalObserver(std::function<void(OS_Dialog&)> observer);

 private:
  void Closed();
  // Hands the dialog to the modal observer (tests) once its loop runs.
  void ScheduleObserver();
  std::u16string title_;
  float contentWidth_ = 0;
  float contentHeight_ = 0;
  std::string name_;
  int response_ = UI_DialogViewContainer::kNone;
  bool closed_ = false;
  std::function<void(int)> postClose_;
};

}  // namespace yului::ui
