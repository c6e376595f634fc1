/*
 * Sets up the base class with no filters and switches it to choosing one folder.
 */
#include "yului/dialogs/OS_FolderChooserDialog.h"

namespace yului::dialogs {

OS_FolderChooserDialog::OS_FolderChooserDialog(ui::UI_Node* parent, std::uint32_t, std::u16string title)
    : OS_FileDialogBase(false, parent, {}, 0, {}, std::move(title), {}, false) {
  ChooseFolders();
}

}  // namespace yului::dialogs
