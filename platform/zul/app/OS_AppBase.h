#pragma once

#include <atomic>

#include "zul/app/AppBase.h"

class QEventLoop;

namespace zul::app {

// The application's event loop. EndEventLoop (also from another thread,
// which posts it to the UI thread) and closing the main window ask CanQuit;
// when it agrees, RunEventLoop returns (at once, when it is not running yet).
class OS_AppBase : public AppBase {
 public:
  OS_AppBase();
  ~OS_AppBase() override;

  // Runs Qt's event loop until the end of the program is agreed.
  void RunEventLoop();
  void EndEventLoop() override;
  // Whether the end was agreed (RunEventLoop then returns or has returned).
  bool IsEventLoopEnded() const { return ended_; }

 private:
  std::atomic<bool> ended_{false};
  bool asking_ = false;
  QEventLoop* loop_ = nullptr;
};

}  // namespace zul::app
