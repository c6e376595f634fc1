#pragma once

#include "yului/dialogs/OS_FileDialogBase.h"

namespace yului::dialogs {

// Asks for the name of a file to write. A name typed without an extension
// gets the first extension of the chosen filter.
class OS_FileSaveAsDialog : public OS_FileDialogBase {
 public:
  OS_FileSaveAsDialog(ui::UI_Node* parent, std::vector<FileDialogFilterInfo> filters, int filterIndex = 0,
                      std::u16string defaultName = {}, std::uint32_t flags = 0,
                      std::u16string startFolder = {}, std::u16string title = {});
};

}  // namespace yului::dialogs
