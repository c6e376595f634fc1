/*
 * Guards calls into plug-in import entries and holds two process-wide hooks, one for stress tests
 * and one that decides what to do with a fault. CallImportEntryGuarded runs the entry through
 * base::FaultGuard, whose question goes by way of AskFilter to the installed filter hook. Both
 * hooks use the same scheme: an atomic flag for a quick check, then a mutex for the hook and its
 * context.
 */
#include "Hookwell/PluginGuard.h"

#include <atomic>
#include <mutex>

#include "base/FaultGuard.h"

namespace QV {

namespace {

// Hook and context change together, and a call reads them together.
template <class HookType>
struct Installed {
  std::mutex lock;
  // Lets callers skip the lock while no hook is installed; the hook itself is read only under the
  // lock.
  std::atomic<bool> set{false};
  HookType hook = nullptr;
  void* context = nullptr;
};

Installed<ModuleStressTester::Hook>& StressHook() {
  static Installed<ModuleStressTester::Hook> installed;
  return installed;
}

Installed<PluginExceptionFilterHook>& FilterHook() {
  static Installed<PluginExceptionFilterHook> installed;
  return installed;
}

struct EntryCall {
  xImportEntryFunc entry;
  std::int32_t selector;
  void* stdParms;
  std::intptr_t param1;
  std::intptr_t param2;
};

std::int32_t RunEntry(void* context) {
  const auto* call = static_cast<const EntryCall*>(context);
  return call->entry(call->selector, call->stdParms, call->param1, call->param2);
}

struct FilterQuestion {
  const std::u16string* kind;
  const std::u16string* title;
};

int AskFilter(std::uint32_t code, void* context) {
  const auto* question = static_cast<const FilterQuestion*>(context);
  return FilterWin32ExceptionThrownWhileCallingPlugin(code, *question->kind, *question->title);
}

}  // namespace

std::int32_t ModuleStressTester::DoStressTest(std::int32_t selector, std::int32_t stressType,
                                              std::int32_t value) {
  auto& installed = StressHook();
  if (!installed.set.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> hold(installed.lock);
  // Tested again because the hook may have been cleared between the flag check and the lock. It
  // runs with the lock held, so it must not call SetHook or DoStressTest itself. In return, once
  // SetHook has come back, the old hook is no longer running and its context can be freed.
  return installed.hook != nullptr ? installed.hook(selector, stressType, value, installed.context) : 0;
}

void ModuleStressTester::SetHook(Hook hook, void* context) {
  auto& installed = StressHook();
  std::lock_guard<std::mutex> hold(installed.lock);
  installed.hook = hook;
  installed.context = context;
  installed.set.store(hook != nullptr, std::memory_order_release);
}

int FilterWin32ExceptionThrownWhileCallingPlugin(std::uint32_t code, const std::u16string& kind,
                                                 const std::u16string& title) {
  auto& installed = FilterHook();
  // Without a hook the answer is 1, which CallPluginEntryGuarded takes as a handled fault.
  if (!installed.set.load(std::memory_order_acquire)) return 1;
  std::lock_guard<std::mutex> hold(installed.lock);
  return installed.hook != nullptr ? installed.hook(code, kind, title, installed.context) : 1;
}

// Waits for a filter call in progress, because that call holds the same lock; a filter hook
// therefore must not replace itself.
void SetPluginExceptionFilterHook(PluginExceptionFilterHook hook, void* context) {
  auto& installed = FilterHook();
  std::lock_guard<std::mutex> hold(installed.lock);
  installed.hook = hook;
  installed.context = context;
  installed.set.store(hook != nullptr, std::memory_order_release);
}

std::int32_t CallImportEntryGuarded(xImportEntryFunc entry, std::int32_t selector, void* stdParms,
                                    std::intptr_t param1, std::intptr_t param2, const std::u16string& kind,
                                    const std::u16string& title, std::int32_t faultValue) {
  EntryCall call{entry, selector, stdParms, param1, param2};
  FilterQuestion question{&kind, &title};
  return base::FaultGuard::Call(RunEntry, &call, AskFilter, &question, faultValue);
}

}  // namespace QV
