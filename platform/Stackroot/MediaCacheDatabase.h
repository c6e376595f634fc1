#pragma once

#include <cstdint>
#include <string>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "yulcore/Guid.h"

namespace JQ {

// "102BFB4C-1980-4e77-87DF-17B03D5B09DB"
inline constexpr com::GUID kClassID_MediaCacheDatabase{
    0x102BFB4C, 0x1980, 0x4E77, {0x87, 0xDF, 0x17, 0xB0, 0x3D, 0x5B, 0x09, 0xDB}};
// {72369F05-706F-4E24-BD79-6FA013A8D411}
inline constexpr com::GUID kIID_IMediaCacheDatabase{
    0x72369F05, 0x706F, 0x4E24, {0xBD, 0x79, 0x6F, 0xA0, 0x13, 0xA8, 0xD4, 0x11}};

// Where the media layer's cache files of a media file's stream are: one path
// per (media Guid, source Guid, stream index, kind), the kind a text such as
// "cfa48000". Kept in "Media Cache.db" (SQLite) in the back end's media cache
// folder, so that they are found again in the next run.
class IMediaCacheDatabase : public KWB::KWBUnknown {
 public:
  // 0 with the path, or -1 when none is known (or the store cannot be read).
  virtual std::int32_t FindCacheFile(const yulcore::utility::Guid& media,
                                     const yulcore::utility::Guid& source, std::uint32_t streamIndex,
                                     const std::u16string& kind, std::u16string* path) = 0;
  // Records (or replaces) a path. 0, or -1 when the store cannot be written.
  virtual std::int32_t StoreCacheFile(const yulcore::utility::Guid& media,
                                      const yulcore::utility::Guid& source, const std::u16string& mediaPath,
                                      std::uint32_t streamIndex, const std::u16string& kind,
                                      const std::u16string& path, std::int32_t flags) = 0;
};

// A new handle on the database; never empty. Its answers are -1 while the
// back end has no media cache folder.
KWB::InterfaceRef<IMediaCacheDatabase> CreateMediaCacheDatabase();

}  // namespace JQ
