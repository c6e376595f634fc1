/*
 * Calls a plug-in entry under base::FaultGuard and reports a handled fault apart from the entry's
 * answer. One GuardedCall on the stack is the context of both callbacks: Run unpacks the arguments
 * from it, and Ask puts the fault to the exception filter and marks it.
 */
#include "Hookwell/PluginEntryGuard.h"

#include "Hookwell/PluginGuard.h"
#include "base/FaultGuard.h"

namespace QV {

namespace {

struct GuardedCall {
  PluginEntryFunc entry;
  std::int32_t selector;
  void* stdParms;
  std::intptr_t param1;
  std::intptr_t param2;
  const std::u16string* kind;
  const std::u16string* title;
  bool faulted = false;
};

std::int32_t Run(void* context) {
  auto* call = static_cast<GuardedCall*>(context);
  return call->entry(call->selector, call->stdParms, call->param1, call->param2);
}

int Ask(std::uint32_t code, void* context) {
  auto* call = static_cast<GuardedCall*>(context);
  const int answer = FilterWin32ExceptionThrownWhileCallingPlugin(code, *call->kind, *call->title);
  if (answer != 0) call->faulted = true;
  return answer;
}

}  // namespace

bool CallPluginEntryGuarded(PluginEntryFunc entry, std::int32_t selector, void* stdParms,
                            std::intptr_t param1, std::intptr_t param2, const std::u16string& kind,
                            const std::u16string& title, std::int32_t* result) {
  GuardedCall call{entry, selector, stdParms, param1, param2, &kind, &title};
  const std::int32_t answer = base::FaultGuard::Call(Run, &call, Ask, &call, -1);
  // The plug-in may itself answer -1, so the flag decides, not the value; `*result` stays
  // untouched after a fault.
  if (call.faulted) return false;
  *result = answer;
  return true;
}

}  // namespace QV
