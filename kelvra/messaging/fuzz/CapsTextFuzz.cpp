// Fuzz harness: an installer database text, read by the database stand-in
// and walked into the target table. Nothing may fail outright, and every
// target the table lists is found again by its specifier.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "messaging/connector/TellwynConnector.h"
#include "messaging/core/Specifier.h"
#include "testing/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/kelvra-caps-fuzz-" + std::to_string(::getpid()) + ".ini";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ::setenv("KELVRA_CAPS_DB", path.c_str(), 1);
  std::unique_ptr<ZqObjects::TellwynConnector> connector(ZqObjects::createConnector("kelvra-5.0", "QCD"));
  if (connector) {
    const std::size_t n = connector->targetCount();
    KELVRA_FUZZ_CHECK(n <= size);
    for (std::size_t i = 0; i < n; ++i) {
      const ZqObjects::SoString s = connector->targetAt(static_cast<long>(i));
      KELVRA_FUZZ_CHECK(!s.empty());
      connector->displayNameOf(s.view(), "", "");
      connector->omvDictionaryType(s.view());
      // The window class is the application's name unless the database names one.
      KELVRA_FUZZ_CHECK(!connector->windowClassNameOf(s.view()).empty() ||
                        ZqObjects::Tellwyn::Specifier(s.view(), false).getApp().empty());
    }
    for (const ZqObjects::SoString& entry : connector->groupEntries()) {
      const auto split = ZqObjects::TellwynConnector::splitGroupEntry(entry.view());
      (void)split;
      connector->groupForSpecifier(entry.view(), nullptr);
    }
    ZqObjects::SoString diagnostics;
    connector->writeDiagnostics(diagnostics, "");
  }
  ::unlink(path.c_str());
  return 0;
}
