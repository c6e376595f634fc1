/*
 * Carries the link's answer out through a captured flag, which stays false if the link throws.
 */
#include "zul/uisupport/AnswerGuard.h"

#include "yulcore/ErrorManager.h"

namespace zul::uisupport {

bool AnsweredWithoutFault(const std::function<bool()>& link) {
  bool answered = false;
  bool clean = yulcore::config::ErrorManager::Get()->ExecuteFunctionWithTopLevelExceptionHandler(
      [&] { answered = link(); });
  return clean && answered;
}

}  // namespace zul::uisupport
