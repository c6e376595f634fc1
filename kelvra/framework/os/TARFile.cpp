/*
 * Joins the file interface to the archive code by forwarding calls to TARCabinet's base, opening
 * the member on construction.
 */
#include "framework/os/TARFile.h"

#include <string>

namespace qd::os {

TARFile::TARFile(const char16_t* text, std::uint32_t mode)
    : File((u"tar://" + std::u16string(text != nullptr ? text : u"")).c_str(), mode), TARCabinet(text, mode) {
  Open();
}

// Finishing here, not in a base destructor, keeps TARCabinet's overrides reachable.
TARFile::~TARFile() { FinishEntry(); }

std::int32_t TARFile::Read(void* buffer, std::int32_t count, IORequest*) { return RawRead(buffer, count); }

std::int32_t TARFile::Write(const void* buffer, std::int32_t count, IORequest*) {
  return RawWrite(buffer, count);
}

std::int64_t TARFile::Seek(std::int64_t offset, std::int32_t origin) { return StoredSeek(offset, origin); }

}  // namespace qd::os
