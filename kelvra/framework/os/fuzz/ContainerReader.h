#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/os/File.h"
#include "framework/os/OpenFile.h"
#include "testing/FuzzCheck.h"
#include "testing/TempFiles.h"
#include "yulcore/Trace.h"
#include "yulcore/Utf16.h"

// What the harnesses of the archive and compressed-file readers share. The
// input is an option byte (1: open for memory-mapped reading), a byte that
// gives the length of a member name, the name, and then the container's
// bytes, which go to a file of their own; the member is opened through the
// scheme and read to its end. A stored member that reads to its end without
// an error must have the size the reader claimed for it.
namespace qd::os::fuzz {

// A decompression bomb is read up to here, no further.
inline constexpr std::int64_t kReadLimit = 64 << 20;

inline void ReadMember(const std::uint8_t* data, std::size_t size, const std::u16string& scheme, bool named) {
  if (size < 2) return;
  const std::uint32_t mode =
      kOpenReadOnly | ((data[0] & 1) ? static_cast<std::uint32_t>(kOpenOverlapped) : 0u);
  const std::size_t nameLength = std::min<std::size_t>(data[1], size - 2);
  const std::string name(reinterpret_cast<const char*>(data + 2), nameLength);
  const std::size_t start = 2 + nameLength;
  static const std::string path = kelvra::testkit::TempPath("container");
  KELVRA_FUZZ_CHECK(kelvra::testkit::WriteFile(
      path, std::string(reinterpret_cast<const char*>(data + start), size - start)));
  std::u16string url = scheme + u"<" + yulcore::ToUTF16(path) + u">";
  if (named) url += yulcore::ToUTF16(name);

  File* file = OpenFile(url.c_str(), mode);
  if (file == nullptr) return;
  if (file->IsOpen() == 0) {
    const std::int64_t claimed = file->GetSize();
    std::vector<unsigned char> buffer(65536);
    std::int64_t total = 0;
    std::int32_t got = 0;
    while (total < kReadLimit &&
           (got = file->Read(buffer.data(), static_cast<std::int32_t>(buffer.size()), nullptr)) > 0)
      total += got;
    KELVRA_FUZZ_CHECK(got <= static_cast<std::int32_t>(buffer.size()));
    // Compressed data announces its size as a hint only (gzip keeps the last
    // member's size, modulo 4 GiB; bzip2 none): only a stored member's size
    // is held to what it gives.
    const std::uint32_t flags = file->GetFlags();
    const bool sizeIsExact = (flags & kFileSizeKnown) != 0 && (flags & kFileCompressed) == 0;
    if (got == 0 && file->IsOpen() == 0 && sizeIsExact && claimed >= 0 && total < kReadLimit) {
      if (claimed != total)
        yulcore::debug::Log("fuzz", yulcore::debug::kTraceError,
                            "the reader claimed %lld bytes and gave %lld", static_cast<long long>(claimed),
                            static_cast<long long>(total));
      KELVRA_FUZZ_CHECK(claimed == total);
    }
    // Back to the start and a little again.
    if (file->Seek(0, 0) == 0) file->Read(buffer.data(), 1000, nullptr);
  }
  file->Release();
}

}  // namespace qd::os::fuzz
