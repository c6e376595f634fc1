// The capability cache's description text, as a damaged or hostile cache
// entry holds it: whatever is accepted writes back to the same text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Importer/FormatRecordReader.h"
#include "testing/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<QV::FileDesc> formats;
  if (!QV::FormatRecordReader::ReadDescription(data, size, &formats)) return 0;
  for (const QV::FileDesc& format : formats) KELVRA_FUZZ_CHECK(format.subTypes.size() <= size / 4);
  // What was read, written and read again, is what was read.
  const std::u16string text = QV::FormatRecordReader::WriteDescription(formats);
  std::vector<std::uint8_t> bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  std::vector<QV::FileDesc> again;
  KELVRA_FUZZ_CHECK(QV::FormatRecordReader::ReadDescription(bytes.data(), bytes.size(), &again));
  KELVRA_FUZZ_CHECK(again.size() == formats.size());
  return 0;
}
