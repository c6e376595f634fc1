#pragma once

#include "yului/dialogs/OS_FileDialogBase.h"

namespace yului::dialogs {

// Asks for one existing file, or several with flag kSeveralFiles.
class OS_FileOpenDialog : public OS_FileDialogBase {
 public:
  static constexpr std::uint32_t kSeveralFiles = 1;

  OS_FileOpenDialog(ui::UI_Node* parent, std::vector<FileDialogFilterInfo> filters, int filterIndex = 0,
                    std::uint32_t flags = 0, std::u16string startFolder = {}, std::u16string title = {});
};

}  // namespace yului::dialogs
