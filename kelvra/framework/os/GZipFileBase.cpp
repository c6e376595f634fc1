/*
 * Passes a container file through the coding half in ZipCabinet, so that users of File see
 * decompressed bytes. Reads, writes and seeks are forwarded, while the header hooks deal with what
 * surrounds gzip data: parsing or writing the header and fetching the announced size. For bzip2
 * both header hooks do nothing and report success.
 */
#include "framework/os/GZipFileBase.h"

#include <string>

#include "framework/os/OpenFile.h"

namespace qd::os {

GZipFileBase::GZipFileBase(const char16_t* prefix, const char16_t* text, std::uint32_t mode, Type type)
    : File((std::u16string(prefix) + (text != nullptr ? text : u"")).c_str(), mode),
      ZipCabinet(text, mode, type) {
  multiStream_ = type == kBzip2;
  // Open() is called from this body because virtual calls made earlier, from a base constructor,
  // would not reach the overrides of this class.
  Open();
}

GZipFileBase::~GZipFileBase() { CloseEncoded(); }

std::int32_t GZipFileBase::Read(void* buffer, std::int32_t count, IORequest*) {
  return DecodedRead(buffer, count);
}

std::int32_t GZipFileBase::Write(const void* buffer, std::int32_t count, IORequest*) {
  return EncodedWrite(buffer, count);
}

std::int64_t GZipFileBase::Seek(std::int64_t offset, std::int32_t origin) {
  return CompressedSeek(offset, origin);
}

std::int64_t GZipFileBase::GetEntrySize() {
  const std::int64_t size = container_->GetSize();
  return size > static_cast<std::int64_t>(entryDataStart_) ? size - static_cast<std::int64_t>(entryDataStart_)
                                                           : 0;
}

bool GZipFileBase::MatchEntry(const char16_t* inner) {
  ReadOptions(inner, false);
  return true;
}

File* GZipFileBase::OpenContainer(const char16_t* name, std::uint32_t mode) { return OpenFile(name, mode); }

std::int32_t GZipFileBase::ReadArchiveHeader() {
  if (type_ != kGzip || !(openMode_ & kOpenReadOnly)) return 0;
  const std::int32_t r = ParseGzipHeader(
      [this] {
        unsigned char b;
        return container_->Read(&b, 1, nullptr) == 1 ? static_cast<int>(b) : -1;
      },
      nullptr);
  if (r < 0) {
    error_ = r;
    return r;
  }
  const std::int64_t dataStart = container_->Seek(0, 1);
  // The announced size of the data (of the last member).
  unsigned char isize[4] = {};
  const std::int64_t size = container_->GetSize();
  // The last 8 bytes are a checksum and the size, low byte first: 00 10 00 00 gives 4096. A
  // shorter file leaves dataCount_ as it was.
  if (size >= dataStart + 8 && container_->Seek(size - 4, 0) == size - 4 &&
      container_->Read(isize, 4, nullptr) == 4) {
    dataCount_ = isize[0] | isize[1] << 8 | isize[2] << 16 | static_cast<std::uint32_t>(isize[3]) << 24;
  }
  // Looking at the trailer moved the container; decoding has to start right behind the header.
  return container_->Seek(dataStart, 0) == dataStart ? 0 : -1;
}

std::int32_t GZipFileBase::WriteArchiveHeader() {
  if (type_ != kGzip) return 0;
  static const unsigned char kHeader[10] = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0};
  return container_->Write(kHeader, 10, nullptr) == 10 ? 0 : -1;
}

}  // namespace qd::os
