/*
 * Passes the save dialog's arguments to the base class: save mode and a single file; the unnamed
 * flags argument has no effect.
 */
#include "yului/dialogs/OS_FileSaveAsDialog.h"

namespace yului::dialogs {

OS_FileSaveAsDialog::OS_FileSaveAsDialog(ui::UI_Node* parent, std::vector<FileDialogFilterInfo> filters,
                                         int filterIndex, std::u16string defaultName, std::uint32_t,
                                         std::u16string startFolder, std::u16string title)
    : OS_FileDialogBase(true, parent, std::move(filters), filterIndex, std::move(startFolder),
                        std::move(title), std::move(defaultName), false) {}

}  // namespace yului::dialogs
