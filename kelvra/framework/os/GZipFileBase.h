#pragma once

#include <cstdint>

#include "framework/os/File.h"
#include "framework/os/ZipCabinet.h"

namespace qd::os {

// A gzip file or a bzip2 stream as a file of its decompressed bytes: opened
// read only it decodes, opened to create it encodes (and truncates the
// container). The inner part of the name holds options: "level=" sets the
// compression level (for bzip2 the block size in 100 000 bytes). Read only
// with mode bit 2 decodes everything at open (memory mode); only then can a
// file seek from its end. A file of several gzip members or bzip2 streams
// reads them all, one after the other.
class GZipFileBase : public File, public ZipCabinet {
 public:
  std::int32_t Read(void* buffer, std::int32_t count, IORequest* request) override;
  std::int32_t Write(const void* buffer, std::int32_t count, IORequest* request) override;
  std::int64_t Seek(std::int64_t offset, std::int32_t origin) override;
  // Reading gzip: the size its (last) trailer announces; bzip2 announces
  // none (0); memory mode: the decoded size; writing: the bytes written.
  std::int64_t GetSize() override { return DecodedSize(); }
  std::int32_t SetSize(std::int64_t) override { return -1; }
  std::int32_t Flush() override { return 0; }
  // 0, or the error state: -1 failure, -2 wrong direction, -3 damaged data.
  std::int32_t IsOpen() override { return ErrorState(); }
  std::uint32_t GetFlags() override { return CompressedFlags(); }

  std::int32_t NextEntry() override { return 0; }
  std::int32_t WriteEntryHeader(const char16_t*, std::uint64_t) override { return 0; }
  std::int32_t SkipEntry() override { return 0; }
  // Everything after the gzip header.
  std::int64_t GetEntrySize() override;
  bool MatchEntry(const char16_t* inner) override;
  std::int32_t ReadArchiveHeader() override;
  std::int32_t WriteArchiveHeader() override;
  File* OpenContainer(const char16_t* name, std::uint32_t mode) override;

 protected:
  GZipFileBase(const char16_t* prefix, const char16_t* text, std::uint32_t mode, Type type);
  ~GZipFileBase() override;
};

}  // namespace qd::os
