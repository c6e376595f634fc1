#pragma once

namespace kelvra {

// Starts and ends the script layer: the UI-thread executor, the script
// environment and the globals "app" (with its child "test") and
// "UIAutomationSupport". On the UI thread.
class TestScriptLayerInitializer {
 public:
  TestScriptLayerInitializer() = default;
  virtual ~TestScriptLayerInitializer();
  virtual void Initialize();
  virtual void Terminate();
  bool IsInitialized() const { return mInitialized; }

 private:
  bool mInitialized = false;
};

}  // namespace kelvra
