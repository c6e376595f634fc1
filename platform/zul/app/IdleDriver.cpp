#include "zul/app/IdleDriver.h"

#include <algorithm>

#include "yulcore/ErrorManager.h"
#include "yului/ui/UiTimer.h"

namespace zul::app {

IdleDriver::IdleDriver() : timer_(std::make_unique<yului::ui::UiTimer>()) {}

IdleDriver::~IdleDriver() { Stop(); }

int IdleDriver::AddHook(std::function<void()> hook) {
  hooks_.push_back({nextId_, std::move(hook), std::make_shared<bool>(false)});
  return nextId_++;
}

void IdleDriver::RemoveHook(int id) {
  hooks_.erase(std::remove_if(hooks_.begin(), hooks_.end(), [id](const Hook& h) { return h.id == id; }),
               hooks_.end());
}

void IdleDriver::Start() {
  timer_->Start(kPeriodMicroseconds, [this] { RunHooks(); });
}

void IdleDriver::Stop() { timer_->Stop(); }

bool IdleDriver::IsRunning() const { return timer_->IsActive(); }

void IdleDriver::RunHooks() {
  ++ticks_;
  // A hook may add or remove hooks; each runs from a copy, and a hook that
  // is still busy further up the stack is skipped.
  std::vector<Hook> hooks = hooks_;
  for (Hook& hook : hooks) {
    if (*hook.busy) continue;
    *hook.busy = true;
    std::shared_ptr<bool> busy = hook.busy;
    yulcore::config::ErrorManager::Get()->ExecuteFunctionWithTopLevelExceptionHandler(hook.run);
    *busy = false;
  }
}

}  // namespace zul::app
