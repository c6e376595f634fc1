#pragma once

#include <string>

namespace yului::dialogs {

// One filter of a file dialog: the text shown and the file extensions it
// lets through, without dots and separated by ";" ("avi;m2t;mov"). The
// second list is kept for callers that fill both fields; the dialog uses the
// first.
struct FileDialogFilterInfo {
  std::u16string description;
  std::u16string extensions;
  std::u16string secondExtensions;
};

}  // namespace yului::dialogs
