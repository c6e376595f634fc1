#pragma once

#include <string>

#include "KWBFoundation/KWBExport.h"

namespace KWB {

// The running application as the foundation library knows it: its path
// (the program file), set by the program at start and by tests.
class KWB_API Application {
 public:
  static Application& Instance();
  // The program's path: the one set, else the running executable's.
  std::u16string GetPath() const;
  // An empty path goes back to the running executable's.
  void SetPath(const std::u16string& path);

 private:
  Application() = default;
  std::u16string path_;
};

}  // namespace KWB
