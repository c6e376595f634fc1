#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "KWBFoundation/KWBExport.h"

namespace KWB {

// Tells the user once about an exception that a plug-in boundary caught.
// `shown` is the caller's once-only flag: when it is already set nothing
// happens; else it is set, the text goes to the alert handler (by default a
// trace on standard error) and the answer says whether the caller must let
// the exception propagate. The default handler answers false: the program
// keeps running.
KWB_API bool ThrowAfterUnhandledExceptionAlert(std::atomic<bool>& shown, const std::string& text);

// Replaces the alert handler (an empty function restores the default trace).
// Tests use it to read the texts and to choose the answer.
using UnhandledExceptionAlertHandler = std::function<bool(const std::string& text)>;
KWB_API void SetUnhandledExceptionAlertHandler(UnhandledExceptionAlertHandler handler);

}  // namespace KWB
