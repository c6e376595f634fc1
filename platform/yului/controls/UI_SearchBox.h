#pragma once

#include "yului/controls/UI_TextEdit.h"

namespace yului::controls {

// A text field for search terms, with a clear button in the field.
class UI_SearchBox : public UI_TextEdit_S {
 public:
  UI_SearchBox();
  const char* UI_GetClassName() const override { return "yului::controls::UI_SearchBox"; }
};

}  // namespace yului::controls
