#include "d3d9/PresentTarget.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace d3d9 {
namespace {

struct Registry {
  // Presents hold it shared; changes take it exclusively, so a change waits
  // for the presents running into the old target.
  std::shared_mutex mutex;
  std::map<HWND, std::shared_ptr<PresentTarget>> targets;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterPresentTarget(HWND window, std::shared_ptr<PresentTarget> target) {
  Registry& r = TheRegistry();
  std::unique_lock lock(r.mutex);
  if (target)
    r.targets[window] = std::move(target);
  else
    r.targets.erase(window);
}

void UnregisterPresentTarget(HWND window) { RegisterPresentTarget(window, nullptr); }

std::shared_ptr<PresentTarget> FindPresentTarget(HWND window) {
  Registry& r = TheRegistry();
  std::shared_lock lock(r.mutex);
  auto it = r.targets.find(window);
  return it == r.targets.end() ? nullptr : it->second;
}

bool WithPresentTarget(HWND window, void (*fn)(PresentTarget&, void*), void* context) {
  Registry& r = TheRegistry();
  std::shared_lock lock(r.mutex);
  auto it = r.targets.find(window);
  if (it == r.targets.end()) return false;
  fn(*it->second, context);
  return true;
}

}  // namespace d3d9
