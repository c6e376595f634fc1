#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/os/File.h"
#include "framework/os/ZipCabinet.h"

namespace qd::os {

// One member of a ZIP archive as a file ("zip://" names). Stored, deflated
// and bzip2 members are read; in create mode a member is appended (an older
// one of the same name removed first) and the central directory and end
// record are rewritten when the member is finished (at destruction).
//
// The inner part of the name is the member path, optionally preceded by
// options each ended by "&": "comp=none|zip|bzip2" and "level=" (default 9),
// e.g. zip://<a.zip>comp=bzip2&level=5&docs/readme.txt. Archives and members
// that would need ZIP64, and encrypted members, are refused.
class ZipFile : public File, public ZipCabinet {
 public:
  static constexpr std::size_t kMaxNameBytes = 1024;

  // `text` is the name after "zip://"; the member is opened at once.
  ZipFile(const char16_t* text, std::uint32_t mode);

  std::int32_t Read(void* buffer, std::int32_t count, IORequest* request) override;
  std::int32_t Write(const void* buffer, std::int32_t count, IORequest* request) override;
  std::int64_t Seek(std::int64_t offset, std::int32_t origin) override;
  std::int64_t GetSize() override { return DecodedSize(); }
  std::int32_t SetSize(std::int64_t) override { return -1; }
  std::int32_t Flush() override { return 0; }
  // 0, or the error state: -1 failure, -2 wrong direction, -3 damaged data.
  std::int32_t IsOpen() override { return ErrorState(); }
  std::uint32_t GetFlags() override { return CompressedFlags(); }
  // Stored members: a map over the archive's bytes; memory mode: over the
  // decoded content; otherwise none.
  Map* CreateMap() override { return CreateMemoryMap(); }

  std::int32_t ReadArchiveHeader() override;
  std::int32_t NextEntry() override;
  std::int32_t WriteEntryHeader(const char16_t* name, std::uint64_t size) override;
  std::int32_t SkipEntry() override;
  std::int64_t GetEntrySize() override { return compressedSize_; }
  bool MatchEntry(const char16_t* inner) override;
  std::int32_t InitStream() override;
  std::int32_t Finish() override;
  std::int32_t RemoveEntry() override;

 protected:
  ~ZipFile() override;

 private:
  struct CentralRecord {
    std::array<unsigned char, 46> fixed{};
    std::string name;
    std::string extra;
    std::string comment;
  };

  // Finds the end record and reads the central directory it points to.
  // -1 when there is none, or it is damaged, or it needs ZIP64.
  std::int32_t LoadCentralDirectory();
  const CentralRecord* FindCentral(std::uint64_t localHeaderOffset) const;

  std::array<unsigned char, 30> localHeader_{};
  std::vector<CentralRecord> central_;
  bool haveEnd_ = false;
  std::array<unsigned char, 22> endRecord_{};
  std::string endComment_;
  std::string memberName_;
  bool nameRead_ = false;
  std::uint64_t centralStart_ = 0;
  // The current member as its headers describe it.
  std::uint16_t memberFlags_ = 0;
  std::uint32_t memberCrc_ = 0;
  std::uint64_t compressedSize_ = 0;
  std::uint64_t uncompressedSize_ = 0;
  Type memberType_ = kStored;
  bool unsupported_ = false;
  bool headerWritten_ = false;
};

}  // namespace qd::os
