#include "capture/audio/ks/CKsTrace.h"

#include <cstdarg>
#include <cstdio>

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
  std::fprintf(stderr, "%s\n", line);
}

}  // namespace qd::audio
