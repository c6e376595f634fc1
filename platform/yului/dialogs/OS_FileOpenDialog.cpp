/*
 * Passes the open dialog's arguments to the base class: open mode, no default name, and several
 * files only if the kSeveralFiles bit of flags is set.
 */
#include "yului/dialogs/OS_FileOpenDialog.h"

namespace yului::dialogs {

OS_FileOpenDialog::OS_FileOpenDialog(ui::UI_Node* parent, std::vector<FileDialogFilterInfo> filters,
                                     int filterIndex, std::uint32_t flags, std::u16string startFolder,
                                     std::u16string title)
    : OS_FileDialogBase(false, parent, std::move(filters), filterIndex, std::move(startFolder),
                        std::move(title), {}, (flags & kSeveralFiles) != 0) {}

}  // namespace yului::dialogs
