// The volume's efficient transfer size (DiskUtils' other questions are in
// DiskUtils.cpp).
#include <sys/statvfs.h>

#include "KWBFoundation/DiskUtils.h"
#include "KWBFoundation/File.h"
#include "base/Paths.h"
#include "yulcore/Utf16.h"

namespace KWB {

std::int32_t DiskUtils::GetEfficientDiskBufferSizeFromPath(const std::u16string& path, std::uint32_t* size) {
  if (size != nullptr) *size = 16;
  struct statvfs info {};
  if (path.empty() || ::statvfs(base::ToPosixPath(yulcore::ToUTF8(path)).c_str(), &info) != 0)
    return kFileResult_Failed;
  std::uint32_t best = 16;
  while (best < info.f_bsize && best < (1u << 20)) best <<= 1;
  if (size != nullptr) *size = best;
  return 0;
}

}  // namespace KWB
