// The records a plug-in fills for its formats: the 764-byte format record
// (texts without terminators included) and the sub-type block of any size.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Importer/FormatRecordReader.h"
#include "testing/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ImporterIndFormatRecord record;
  std::memset(&record, 0, sizeof record);
  std::memcpy(&record, data, size < sizeof record ? size : sizeof record);
  const QV::FileDesc format = QV::FormatRecordReader::ReadFormat(record, u"Title");
  // Every text comes from inside its field.
  KELVRA_FUZZ_CHECK(format.filter.size() <= 2 * sizeof record.platformExtension);
  KELVRA_FUZZ_CHECK(format.displayName.size() <=
                    sizeof record.formatName + 3 * sizeof record.platformExtension + 2);

  // The sub-type block: exactly the bytes given, in a block of their own so
  // that a read past it is caught.
  auto* block = new std::uint8_t[size + 1];
  std::memcpy(block, data, size);
  const auto subTypes = QV::FormatRecordReader::ReadSubTypes(size > 0 ? block : nullptr, size);
  KELVRA_FUZZ_CHECK(size <= sizeof(ImporterSubTypeEntry)
                        ? subTypes.empty()
                        : subTypes.size() == size / sizeof(ImporterSubTypeEntry));
  for (const auto& subType : subTypes) KELVRA_FUZZ_CHECK(subType.second.size() <= CV_SUBTYPE_NAME_UNITS);
  delete[] block;
  return 0;
}
