#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "KWBFoundation/KWBUnknown.h"
#include "com/Guid.h"

namespace QV {

// {D04F7E39-5CFD-42F3-B956-2B8787BC5E52}
inline constexpr com::GUID kIID_IMediaModule{
    0xD04F7E39, 0x5CFD, 0x42F3, {0xB9, 0x56, 0x2B, 0x87, 0x87, 0xBC, 0x5E, 0x52}};

// One file format an importer module reads.
struct FileDesc {
  std::int32_t fileType = 0;
  std::u16string displayName;  // "AVI Movie (*.avi)"
  std::u16string filter;       // "*.AVI"
  std::uint32_t flags = 0;
  std::vector<std::pair<std::uint32_t, std::u16string>> subTypes;

  bool operator==(const FileDesc&) const = default;
};

// An importer module as the rest of the media layer sees it: what it reads
// and how it ranks among the modules of one file type.
class IMediaModule : public KWB::KWBUnknown {
 public:
  virtual std::u16string GetMatchName() = 0;
  virtual std::u16string GetTitle() = 0;
  virtual void GetSupportedFileTypes(std::vector<FileDesc>* formats) = 0;
  virtual std::vector<std::u16string> GetSupportedInstanceStrings() = 0;
  // Higher wins among the modules of one file type.
  virtual std::int32_t GetPriority() = 0;
  virtual bool CheckPriority(std::int32_t priority) = 0;
  virtual std::uint32_t GetImporterID() = 0;
  virtual bool HasSetup() = 0;
  virtual bool CanValidatePrefs() = 0;
  // The importer synthesises media instead of reading a file.
  virtual bool NoFile() = 0;
};

}  // namespace QV
