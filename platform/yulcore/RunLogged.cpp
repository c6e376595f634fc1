/*
 * Turns an exception from the call into a logged error and a false result; the catch-all covers
 * types outside std::exception.
 */
#include "yulcore/RunLogged.h"

#include <exception>

#include "yulcore/Trace.h"

namespace yulcore::debug {

bool RunLogged(const char* category, const char* what, const std::function<void()>& call) {
  try {
    call();
    return true;
  } catch (const std::exception& error) {
    Log(category, kTraceError, "%s failed: %s", what, error.what());
  } catch (...) {
    Log(category, kTraceError, "%s failed", what);
  }
  return false;
}

}  // namespace yulcore::debug
