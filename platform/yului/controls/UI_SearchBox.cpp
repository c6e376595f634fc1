#include "yului/controls/UI_SearchBox.h"

#include <QLineEdit>

namespace yului::controls {

// Qt reports the clear button as an edit, so the search follows it.
UI_SearchBox::UI_SearchBox() {
  if (QLineEdit* edit = GetLineEdit()) edit->setClearButtonEnabled(true);
}

}  // namespace yului::controls
