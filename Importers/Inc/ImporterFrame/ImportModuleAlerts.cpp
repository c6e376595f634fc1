/*
 * Builds the alert texts for exceptions that end at the plug-in's entry and shows them once per
 * kind. AlertCaughtException sorts the current exception into standard or other, checks that
 * kind's flag, and passes flag and text on to the alert call. The creation flag and text serve the
 * code that constructs instances.
 */
#include "ImporterFrame/ImportModuleAlerts.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <sstream>

#include "KWBFoundation/UnhandledExceptionAlert.h"

namespace ImporterFrame {

std::atomic<bool> ImportModuleAlerts::creationShown{false};
std::atomic<bool> ImportModuleAlerts::stdExceptionShown{false};
std::atomic<bool> ImportModuleAlerts::otherExceptionShown{false};

namespace {

// A null object prints as 0x0. The stream is set back to decimal because callers append the
// selector next; left in hex, selector 26 would read 1a.
void WriteHead(std::ostringstream& text, const void* alertObject) {
  text << "plugin.CvImportModule "
       << " importmod"
       << ":"
       << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(alertObject) << std::dec;
}

}  // namespace

std::string StdExceptionAlertText(const void* alertObject, std::int32_t selector, const char* what) {
  std::ostringstream text;
  WriteHead(text, alertObject);
  text << " Threw an EXCEPTION during "
       << " selector"
       << ":" << selector << ". what() returned " << (what != nullptr ? what : "") << "\n";
  return text.str();
}

std::string OtherExceptionAlertText(const void* alertObject, std::int32_t selector) {
  std::ostringstream text;
  WriteHead(text, alertObject);
  text << " Threw an unknown EXCEPTION during "
       << " selector"
       << ":" << selector << "\n";
  return text.str();
}

std::string CreationAlertText(const char* typeName, const char* what) {
  std::ostringstream text;
  text << "<plugin.CvImportModule> An exception occured creating ImportModule " << typeName
       << " what() returned " << (what != nullptr ? what : "") << "\n";
  return text.str();
}

std::string ReadableTypeName(const char* mangled) {
  int status = 0;
  // __cxa_demangle returns memory from malloc, hence std::free as the deleter. If it fails, the
  // mangled name is used unchanged.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

void AlertCaughtException(const void* alertObject, std::int32_t selector) noexcept {
  try {
    // Rethrows the exception the caller is handling, just to sort it by type; with none in flight
    // this would end the process.
    throw;
  } catch (const std::exception& error) {
    // Building the text can itself throw, for example when memory runs out, and leaving a noexcept
    // function that way would terminate the host.
    try {
      // Tested before the text is built, so later exceptions of this kind cost no formatting.
      if (!ImportModuleAlerts::stdExceptionShown.load())
        KWB::ThrowAfterUnhandledExceptionAlert(ImportModuleAlerts::stdExceptionShown,
                                               StdExceptionAlertText(alertObject, selector, error.what()));
    } catch (...) {
      // No text could be built: the result code still tells the host.
    }
  } catch (...) {
    try {
      if (!ImportModuleAlerts::otherExceptionShown.load())
        KWB::ThrowAfterUnhandledExceptionAlert(ImportModuleAlerts::otherExceptionShown,
                                               OtherExceptionAlertText(alertObject, selector));
    } catch (...) {
    }
  }
}

}  // namespace ImporterFrame
