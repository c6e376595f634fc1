/*
 * Finds a picture in DV material without parsing the container around it. Retrieve reads up to the
 * first megabyte of the file into memory, then tries each byte offset as the start of a DV frame
 * until one passes the probe, the header parse and the decode. The requested size and aspect are
 * ignored, and the thumbnail is decoded straight into the caller's bitmap.
 */
#include "mediafiles/iconcache/IconDVRetriever.h"

#include <memory>
#include <new>
#include <vector>

#include "framework/os/OpenFile.h"
#include "framework/os/Sleep.h"
#include "mediafiles/dv/DVFrameDecoder.h"
#include "mediafiles/dv/DVFrameHeader.h"

namespace qd::iconCache {

namespace {

constexpr const char* kExtensions[] = {"avi", "mov", "omf", "mxf", "dif", nullptr};
constexpr std::int32_t kReadBytes = 0x100000;
constexpr std::size_t kLeastTail = 120000;  // the scan stops when fewer bytes remain
constexpr int kOpenTries = 5;
constexpr std::uint32_t kRetryMilliseconds = 30;

}  // namespace

IIconCacheRetriever* CreateDVRetriever() { return new (std::nothrow) IconDVRetriever(); }

IconDVRetriever::IconDVRetriever() : IconCacheRetrieverBase(kExtensions) {}

com::HRESULT IconDVRetriever::Retrieve(IIconCacheIcon* icon, std::uint32_t, std::uint32_t, float,
                                       bitmap::bitmap_t* bitmap, bool*) {
  if (bitmap == nullptr) return com::E_POINTER;
  const std::u16string path = GetMediaPath(icon);
  // A file being written may refuse to open for a moment.
  qd::os::File* file = nullptr;
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    file = qd::os::OpenFile(path.c_str(), qd::os::kOpenReadOnly);
    if (file != nullptr && file->IsOpen() >= 0) break;
    if (file != nullptr) file->Release();
    file = nullptr;
    // Five failed tries cost about 150 ms in all before the retriever gives up.
    qd::os::Sleep(kRetryMilliseconds);
  }
  if (file == nullptr) return com::E_FAIL;
  std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[kReadBytes]);
  if (data == nullptr) {
    file->Release();
    return com::E_OUTOFMEMORY;
  }
  const std::int32_t got = file->Read(data.get(), kReadBytes, nullptr);
  // The scan works on the buffer alone, so the file is not kept open during it.
  file->Release();
  if (got <= 0) return com::E_FAIL;
  const std::size_t size = static_cast<std::size_t>(got);

  // The sum stands on the left because size is unsigned: size - kLeastTail would wrap for a short
  // file. With 100000 bytes read the loop does not run at all and the result is E_FAIL.
  for (std::size_t p = 0; p + kLeastTail <= size; ++p) {
    const std::size_t frame = qd::dv::ProbeFrameSize(data.get() + p, size - p);
    if (frame == 0 || p + frame >= size) continue;
    qd::dv::DVFrameInfo info{};
    // Chance bytes can pass the probe, so a failure here or in the decode just moves the scan on
    // by one byte.
    if (qd::dv::ParseFrameHeader(data.get() + p, frame, info) < 0) continue;
    if (!qd::dv::DecodeThumbnail(data.get() + p, frame, info, *bitmap, 0, false)) continue;
    return com::S_OK;
  }
  return com::E_FAIL;
}

}  // namespace qd::iconCache
