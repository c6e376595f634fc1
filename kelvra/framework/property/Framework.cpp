#include "framework/property/Framework.h"

#include "com/Com.h"

namespace {

// Debug traces of the framework print nothing in this program.
void Trace(const char* /*format*/, ...) {}

// Start-up hook for framework extensions; nothing needs it yet.
void StartupHook(int /*argc*/, const char* const* /*argv*/) {}

}  // namespace

std::int32_t QDInitialize(int argc, const char* const* argv) {
  com::OleInitialize(nullptr);
  if (argv) Trace("Initializing QDAC: argc=%d, argv[0] = %s\n", argc, argv[0]);
  StartupHook(argc, argv);
  return 0;
}

std::int32_t QDReportError(std::int32_t code, const char* /*file*/, int /*line*/, const char* /*format*/,
                           ...) {
  return code;
}
