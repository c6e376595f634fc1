#pragma once

#include <cstdint>

#include "framework/os/File.h"
#include "framework/os/TARCabinet.h"

namespace qd::os {

// A member of a TAR archive as a file ("tar://" names). Reads, writes and
// seeks stay inside the member's bytes; origin 2 counts back from the
// member's size. In create mode the member is appended (an older one of the
// same name removed first) and the archive is completed by Flush or when the
// file is destroyed.
class TARFile : public File, public TARCabinet {
 public:
  // `text` is the name after "tar://"; the member is opened at once.
  TARFile(const char16_t* text, std::uint32_t mode);

  std::int32_t Read(void* buffer, std::int32_t count, IORequest* request) override;
  std::int32_t Write(const void* buffer, std::int32_t count, IORequest* request) override;
  std::int64_t Seek(std::int64_t offset, std::int32_t origin) override;
  std::int64_t GetSize() override { return entrySize_; }
  std::int32_t SetSize(std::int64_t size) override { return SetEntrySize(size); }
  std::int32_t Flush() override { return FinishEntry(); }
  std::int32_t IsOpen() override { return EntryIsOpen(); }
  std::uint32_t GetFlags() override { return CabinetFlags(); }
  Map* CreateMap() override { return CreateSubMap(); }

 protected:
  ~TARFile() override;
};

}  // namespace qd::os
