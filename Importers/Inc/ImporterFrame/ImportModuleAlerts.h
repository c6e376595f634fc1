#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

namespace ImporterFrame {

// The three once-only alert flags of one loaded plug-in. Each plug-in links
// its own copy of this library, so each has its own flags; they are set the
// first time an alert of their kind is shown and never cleared. Atomic: host
// threads call the entry concurrently.
struct ImportModuleAlerts {
  static std::atomic<bool> creationShown;
  static std::atomic<bool> stdExceptionShown;
  static std::atomic<bool> otherExceptionShown;
};

// The alert texts, byte for byte as the crew's logs have always carried them.
std::string StdExceptionAlertText(const void* alertObject, std::int32_t selector, const char* what);
std::string OtherExceptionAlertText(const void* alertObject, std::int32_t selector);
std::string CreationAlertText(const char* typeName, const char* what);

// The readable name of a type (`movreader`, not its mangled form).
std::string ReadableTypeName(const char* mangled);

// Shows the alert for the exception being handled (call only inside a catch
// block) at most once per kind. The alert's answer is not followed: nothing
// is rethrown into the host, which would leave the plug-in's entry through
// C code.
void AlertCaughtException(const void* alertObject, std::int32_t selector) noexcept;

}  // namespace ImporterFrame
