#pragma once
#include <thread>

namespace kelvra {

// Starts and ends the script layer: the UI-thread executor, the script
// environment and the globals "app" (with its child "test") and
// "UIAutomationSupport". On the UI thread.
//
// With the layer on, the environment variable KELVRA_SCRIPT_ON_START may
// name a script file that runs once on a thread of its own after the start
// (a test drives the running program that way; its result goes to standard
// error).
class TestScriptLayerInitializer {
 public:
  TestScriptLayerInitializer() = default;
  virtual ~TestScriptLayerInitializer();
  virtual void Initialize();
  virtual void Terminate();
  bool IsInitialized() const { return mInitialized; }

 private:
  bool mInitialized = false;
  std::thread startScript_;
};

}  // namespace kelvra
