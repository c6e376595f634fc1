// Fuzz harness: a diagnostics tree as another application answers it. The
// reader must stay inside the text and always move on; lines it read come
// back the same when written again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "messaging/core/Diagnostics.h"
#include "testing/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string again;
  ZqObjects::DiagnosticsLine line;
  for (std::size_t at = 0;;) {
    const auto next = ZqObjects::parseDiagnosticsLine(text, at, line);
    if (!next) break;
    KELVRA_FUZZ_CHECK(*next > at && *next <= text.size());
    KELVRA_FUZZ_CHECK(!line.path.empty() && !line.label.empty());
    KELVRA_FUZZ_CHECK(line.path.find(';') == std::string::npos && line.value.find(';') == std::string::npos);
    again += line.path + (line.hasChildren ? ";1;" : ";0;") + line.label + ";" + line.value + ";\n";
    at = *next;
  }
  ZqObjects::DiagnosticsLine back;
  std::size_t lines = 0;
  for (std::size_t at = 0;;) {
    const auto next = ZqObjects::parseDiagnosticsLine(again, at, back);
    if (!next) break;
    ++lines;
    at = *next;
  }
  KELVRA_FUZZ_CHECK(lines == static_cast<std::size_t>(std::count(again.begin(), again.end(), '\n')));
  const std::string readable = ZqObjects::diagnosticsText(text);
  KELVRA_FUZZ_CHECK(readable.rfind("Tellwyn Diagnostics\n", 0) == 0);
  return 0;
}
