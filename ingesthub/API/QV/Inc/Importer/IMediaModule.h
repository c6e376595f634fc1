#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Importer/ImporterObject.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Stackroot/MediaInfo.h"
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
  // Makes the importer object of `path` and opens it: its media information
  // in `*mediaInfo` on success (an empty reference otherwise). `data` and
  // `options` are the importer's settings (the setup step may fill them, the
  // open may change them); `numberedStills` opens the path as a numbered
  // still sequence; `outByte` receives what the file importer's open tells;
  // `noSetup` skips the setup step; `alwaysReadFile` makes a file importer
  // even for a module that synthesises media. Answers a media-layer code.
  virtual std::int32_t CreateMediaInfo(KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>* mediaInfo,
                                       const std::u16string& path, std::int32_t fileType,
                                       YW::BinaryData& data, ImporterOptions& options,
                                       const ImporterInterpretation& interpretation, bool numberedStills,
                                       std::uint8_t* outByte, bool noSetup, bool alwaysReadFile) = 0;
};

}  // namespace QV
