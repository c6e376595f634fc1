#pragma once
#include <boost/function.hpp>

#include "Source/TestScripting/ScriptExport.h"

namespace kelvra::ThreadUtils {

// Makes the calling thread's event loop (the UI thread's) the executor.
void Initialize();
// Stops and lets go of the executor; synchronous callers still waiting are
// released, their functions never run.
void Terminate();
// Posts `function` to the UI thread and returns at once; without an
// executor it is dropped.
KELVRA_SCRIPT_EXPORT void CallFunctionOnUIThread(const boost::function<void()>& function);
// Runs `function` on the UI thread and returns once it has run (at once on
// the UI thread itself). Without an executor, or when the executor stops
// first, it returns without running it.
KELVRA_SCRIPT_EXPORT void CallFunctionOnUIThread_Syncronous(const boost::function<void()>& function);

}  // namespace kelvra::ThreadUtils
