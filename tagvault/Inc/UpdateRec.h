// One column's new text, for the row updates of the search stores.
#pragma once

#include <cstdint>
#include <string>

namespace tagvault {

struct UpdateRec {
  int32_t columnIndex = 0;
  std::u16string value;
};

}  // namespace tagvault
