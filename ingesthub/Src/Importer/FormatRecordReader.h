#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Importer/ImporterModule.h"
#include "IngesthubExport.h"

namespace QV {

// Reads what a plug-in hands back about its formats, never past the fields
// and blocks it fills: the format record of GetIndFormat, the sub-type block
// of GetSubTypeNames, and the description text the capability cache keeps.
class INGESTHUB_API FormatRecordReader {
 public:
  // The format of `record`; `title` names it when its extension list is
  // empty. Texts stop at their zero or at their field's end.
  static FileDesc ReadFormat(const ImporterIndFormatRecord& record, const std::u16string& title);
  // The sub-types of a block of `size` bytes: one per whole 516-byte entry,
  // none unless the block is larger than one entry.
  static std::vector<std::pair<std::uint32_t, std::u16string>> ReadSubTypes(const void* block,
                                                                            std::size_t size);

  // The description text of `formats`: UTF-16 lines, each ended by a line
  // feed.
  static std::u16string WriteDescription(const std::vector<FileDesc>& formats);
  // The formats of a description text of `size` bytes (little-endian
  // UTF-16). False when the text does not hold what its counts say or has a
  // line longer than 511 units; the formats read so far stay in `formats`.
  static bool ReadDescription(const void* bytes, std::size_t size, std::vector<FileDesc>* formats);

  // The longest line the description reader takes.
  static constexpr std::size_t kMaxLineUnits = 511;
};

}  // namespace QV
