#pragma once

#include <cstdint>
#include <string>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Stackroot/MediaFileRegistry.h"

namespace JQ {

// The back end's folder settings.
enum PreferenceFolder : std::int32_t {
  // The first cache folder (shared caches of the media layer).
  kPrefsFolder_Cache = 0,
  // Where the importer host keeps conformed audio and peak files.
  kPrefsFolder_MediaCache = 1,
};

// The back end's preferences, kept in memory for the run of the process.
class IBackendPreferences : public KWB::KWBUnknown {
 public:
  // While read-only, setters refuse (-1). Writable from the start; the
  // media layer's start-up confirms it.
  virtual void SetReadOnly(bool readOnly) = 0;
  // 0 with the folder, or -1 while the setting has no value.
  virtual std::int32_t GetFolder(PreferenceFolder which, std::u16string* folder) = 0;
  // `persist` asks for the value to outlive the run, which this store does
  // not do: every value holds until the process ends. 0, or -1 when refused.
  virtual std::int32_t SetFolder(PreferenceFolder which, const std::u16string& folder, bool persist) = 0;
  // Whether metadata may be written into media files (true unless set).
  virtual bool GetAllowMetadataWrite() = 0;
  virtual std::int32_t SetAllowMetadataWrite(bool allow) = 0;
};

// The back end's file service: told when a media file changed on disk.
class IFileService : public KWB::KWBUnknown {
 public:
  // `*handled` tells whether anything of the back end refers to the file.
  virtual std::int32_t FileChanged(const std::u16string& path, bool* handled) = 0;
};

// The back end's metadata policy.
class IMetadataPolicy : public KWB::KWBUnknown {
 public:
  // Whether importers may write metadata (XMP) into the files they open.
  virtual bool AllowWriteMetadata() = 0;
};

// The back end object.
class IBackend : public KWB::KWBUnknown {
 public:
  virtual KWB::InterfaceRef<IBackendPreferences> GetPreferences() = 0;
  virtual KWB::InterfaceRef<IFileService> GetFileService() = 0;
  virtual KWB::InterfaceRef<IMetadataPolicy> GetMetadataPolicy() = 0;
  // The cache files media depend on and their owners.
  virtual KWB::InterfaceRef<IMediaFileRegistry> GetMediaFileRegistry() = 0;
};

// Counted start and stop of the back end; the back end object lives from
// the first Initialize to the last Shutdown (both 0; an unmatched Shutdown
// is ignored).
std::int32_t Initialize();
std::int32_t Shutdown();
// The back end object, or an empty reference while it is not started.
KWB::InterfaceRef<IBackend> GetBackend();

}  // namespace JQ
