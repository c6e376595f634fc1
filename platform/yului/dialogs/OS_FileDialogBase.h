#pragma once

#include <QFileDialog>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "yului/dialogs/FileDialogFilterInfo.h"

namespace yului::ui {
class UI_Node;
}

namespace yului::dialogs {

// The common part of the open and save dialogs, on QFileDialog: filters,
// the filter shown first (its 1-based index; 0 or out of range: the first),
// the folder it starts in, a title. RunModal returns 1 when the user chose
// and 0 when not.
class OS_FileDialogBase {
 public:
  static constexpr int kOK = 1;
  static constexpr int kCancel = 0;

  virtual ~OS_FileDialogBase();
  OS_FileDialogBase(const OS_FileDialogBase&) = delete;
  OS_FileDialogBase& operator=(const OS_FileDialogBase&) = delete;

  int RunModal();
  // Full paths of the chosen files (one for a save dialog).
  const std::vector<std::u16string>& GetFiles() const { return files_; }
  std::u16string GetFile() const { return files_.empty() ? std::u16string() : files_.front(); }
  const std::u16string& GetTitle() const { return title_; }
  bool IsSaveDialog() const { return save_; }

  // --- for tests: the dialog as it runs
  QFileDialog* GetQFileDialog() const { return dialog_.data(); }
  // Closes the dialog with OK and `paths` (full paths) as the user's choice.
  void ChooseFiles(const std::vector<std::u16string>& paths);
  void Cancel();
  // Tests see every file dialog that runs: `observer` runs inside its
  // modal loop, right after it shows (DialogScript answers it there). While
  // one is set the dialogs are Qt's own, never the desktop's.
  static void SetModalObserver(std::function<void(OS_FileDialogBase&)> observer);

 protected:
  OS_FileDialogBase(bool save, ui::UI_Node* parent, std::vector<FileDialogFilterInfo> filters,
                    int filterIndex, std::u16string startFolder, std::u16string title,
                    std::u16string defaultName, bool severalFiles);
  // Asks for an existing folder instead of files.
  void ChooseFolders() { folders_ = true; }
  void SetStartFolder(std::u16string folder) { startFolder_ = std::move(folder); }

 private:
  bool save_;
  ui::UI_Node* parent_;
  std::vector<FileDialogFilterInfo> filters_;
  int filterIndex_;
  std::u16string startFolder_;
  std::u16string title_;
  std::u16string defaultName_;
  bool several_;
  bool folders_ = false;
  std::vector<std::u16string> files_;
  std::vector<std::u16string> chosen_;
  QPointer<QFileDialog> dialog_;
};

}  // namespace yului::dialogs
