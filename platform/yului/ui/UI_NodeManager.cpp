/*
 * Passes application-wide events on to those who registered: activation changes to the installed
 * functions, operating-system events to the windows. Both deliveries walk a copy of their list and
 * run each receiver under Guarded. Installing a function is also what tries to connect Qt's state
 * signal.
 */
#include "yului/ui/UI_NodeManager.h"

#include <QGuiApplication>
#include <algorithm>

#include "yului/ui/Guard.h"
#include "yului/ui/UI_Node.h"
#include "yului/utility/ResourceManager.h"

namespace yului::ui {

UI_NodeManager& UI_NodeManager::Get() {
  static UI_NodeManager* manager = new UI_NodeManager;
  return *manager;
}

utility::ResourceManager& UI_NodeManager::GetResourceManager() {
  static utility::OS_ResourceManager builtIn;
  return resources_ ? *resources_ : builtIn;
}

void UI_NodeManager::ConnectApplication() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  // connected_ is set only once an application object exists, so an earlier call leaves the next
  // install to try again, and later ones do not connect twice.
  if (connected_ || !app) return;
  connected_ = true;
  QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [this](Qt::ApplicationState state) {
    NotifyApplicationActivationChanged(state == Qt::ApplicationActive);
  });
}

void UI_NodeManager::InstallApplicationActivationChangedFunction(
    std::shared_ptr<ActivationFunction> function) {
  ConnectApplication();
  if (function) activation_.push_back(std::move(function));
}

void UI_NodeManager::UnregisterFunctions() { activation_.clear(); }

void UI_NodeManager::NotifyApplicationActivationChanged(bool active) {
  // The copy keeps the loop valid and the functions alive if a handler installs or clears
  // functions.
  auto functions = activation_;
  for (const auto& f : functions)
    if (f && *f) Guarded([&] { (*f)(active); });
}

void UI_NodeManager::RegisterWindow(UI_Node* window) {
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
}

void UI_NodeManager::UnregisterWindow(UI_Node* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

void UI_NodeManager::BroadcastOSEvent(const OSEvent& event) {
  std::vector<UI_NodeP> windows(windows_.begin(), windows_.end());
  for (const UI_NodeP& w : windows) Guarded([&] { w->UI_DispatchOSEvent(event); });
}

}  // namespace yului::ui
