#pragma once

#include "yului/dialogs/OS_FileDialogBase.h"

namespace yului::dialogs {

// Asks for one existing folder (Qt's directory dialog). RunModal returns 1
// when a folder was chosen; DialogScript answers it by its title like the
// file dialogs.
class OS_FolderChooserDialog : public OS_FileDialogBase {
 public:
  OS_FolderChooserDialog(ui::UI_Node* parent, std::uint32_t flags = 0, std::u16string title = {});

  // The folder it opens in (ignored when empty).
  void SetDefaultDirectory(std::u16string folder) { SetStartFolder(std::move(folder)); }
  // The chosen folder's full path, empty before a choice.
  std::u16string GetDirectory() const { return GetFile(); }
};

}  // namespace yului::dialogs
