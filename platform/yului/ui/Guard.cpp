/*
 * Runs a function under the error manager's top-level handler; an empty function counts as
 * success.
 */
#include "yului/ui/Guard.h"

#include "yulcore/ErrorManager.h"

namespace yului::ui {

bool Guarded(const std::function<void()>& function) {
  if (!function) return true;
  return yulcore::config::ErrorManager::Get()->ExecuteFunctionWithTopLevelExceptionHandler(function);
}

}  // namespace yului::ui
