#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "yului/ui/OSEvent.h"

namespace yului::utility {
class ResourceManager;
}

namespace yului::ui {

class UI_Node;

// Process-wide services of the toolkit: timer ids, the application's
// activation handlers, and the operating-system events handed to the
// windows' client functions. UI thread only, except GetUniqueTimerID.
class UI_NodeManager {
 public:
  static UI_NodeManager& Get();

  std::uint32_t GetUniqueTimerID() { return ++timerIds_; }

  // `function` is called with true when the application becomes active and
  // false when it stops being active.
  using ActivationFunction = std::function<void(bool active)>;
  void InstallApplicationActivationChangedFunction(std::shared_ptr<ActivationFunction> function);
  // Removes every installed function.
  void UnregisterFunctions();
  // Tells the installed functions (Qt's application state changes call it).
  void NotifyApplicationActivationChanged(bool active);

  // Windows (nodes with a top-level widget) register while they exist, so
  // operating-system events reach their client functions.
  void RegisterWindow(UI_Node* window);
  void UnregisterWindow(UI_Node* window);
  std::vector<UI_Node*> GetWindows() const { return windows_; }
  // Hands `event` to every window's client function.
  void BroadcastOSEvent(const OSEvent& event);

  // The application's resource manager (the program's built-in resources
  // unless one was installed); windows set their cursors through it.
  utility::ResourceManager& GetResourceManager();
  // Not owned; null goes back to the built-in one.
  void SetResourceManager(utility::ResourceManager* resources) { resources_ = resources; }

 private:
  UI_NodeManager() = default;
  void ConnectApplication();

  std::atomic<std::uint32_t> timerIds_{0x10000};
  std::vector<std::shared_ptr<ActivationFunction>> activation_;
  std::vector<UI_Node*> windows_;
  bool connected_ = false;
  utility::ResourceManager* resources_ = nullptr;
};

}  // namespace yului::ui
