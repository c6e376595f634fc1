/*
 * Drops lines above kTraceLevel before formatting them; others are cut to 259 characters and
 * passed to the yulcore log as "capture.ks".
 */
#include "capture/audio/ks/CKsTrace.h"

#include <cstdarg>
#include <cstdio>

#include "yulcore/Trace.h"

namespace qd::audio {

namespace {
constexpr int kTraceLevel = 0;
}

void CKsTrace(int level, const char* format, ...) {
  if (level > kTraceLevel) return;
  char line[260];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  yulcore::debug::Log("capture.ks", level, "%s", line);
}

}  // namespace qd::audio
