#pragma once

#include "zul/app/OS_AppBase.h"

namespace zul::app {

// The one application of the process: GetApp gives it to every part of the
// program from its construction to its destruction.
class App : public OS_AppBase {
 public:
  App();
  ~App() override;
  static App* GetApp();
};

}  // namespace zul::app
