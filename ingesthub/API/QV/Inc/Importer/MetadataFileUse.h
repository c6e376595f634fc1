#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "IngesthubExport.h"

namespace QV {

// Which media files importer instances are using, so that the XMP of a file
// is never written while a plug-in reads it, and no instance starts to read
// a file while its XMP is being written. Paths compare unit by unit.
//
// One recursive lock guards the table and the path being written; the XMP
// writer takes the same lock (MetadataMutex) around its own tables. It is
// taken after an importer's lock and the file importer's record lock.

// A period of use of `path` begins: waits while its XMP is being written,
// then counts the instance in.
INGESTHUB_API void BeginMetadataFileUse(const std::u16string& path);
// The period ends: counts the instance out. When the last one goes, the
// released hook runs (under the lock). Answers 0.
INGESTHUB_API std::int32_t EndMetadataFileUse(const std::u16string& path);
// How many periods of use of `path` are open.
INGESTHUB_API std::int32_t MetadataFileUseCount(const std::u16string& path);

// The writer's side. 0 and `path` marked as being written, or 0xA00F0001
// when an instance uses it (nothing marked). At most one path is written at
// a time.
INGESTHUB_API std::int32_t BeginMetadataFileWrite(const std::u16string& path);
// The write is over: the mark goes and every instance waiting for the path
// goes on.
INGESTHUB_API void EndMetadataFileWrite();
// Called, under the lock, with the path whose last period of use just
// ended (the writer restarts its queued writes); null removes it.
INGESTHUB_API void SetMetadataFileReleasedHook(std::function<void(const std::u16string&)> hook);
INGESTHUB_API std::recursive_mutex& MetadataMutex();

}  // namespace QV
