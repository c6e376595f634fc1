// The resource-table reader of plug-in files: an ELF image, or the bytes of
// its ".kvres" section, as a damaged or hostile plug-in file gives them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Hookwell/PluginResources.h"
#include "testing/FuzzCheck.h"

namespace {

void CheckTable(std::string_view section) {
  const auto table = QV::PluginResources::Parse(section);
  if (!table) return;
  // A table that was taken accounts for every byte of its section.
  std::size_t bytes = 0;
  for (const auto& resource : table->All()) bytes += 12 + ((resource.bytes.size() + 3) & ~std::size_t{3});
  KELVRA_FUZZ_CHECK(bytes == section.size());
  table->PiPL();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckTable(input);
  if (const auto section = QV::PluginResources::ReadSectionFromImage(input)) CheckTable(*section);
  return 0;
}
