#pragma once
// One spoken line of a scene: who speaks, and what.

#include <string>

namespace scenereader {

struct DialogEntry {
  std::u16string m_character;
  std::u16string m_dialog;
};

}  // namespace scenereader
