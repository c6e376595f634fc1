#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "IngesthubExport.h"
#include "Tapewell/BinaryData.h"
#include "xmp/XMP_Const.h"
#include "yulcore/threads/AsyncThreadedExecutor.h"

namespace ingesthub {

// The XMP of imported files: read for a path (with missing document ids
// repaired), and written back into the file by one background writer that
// tries a busy file again every ten seconds and never writes a file an
// importer instance has in use. Until a queued write has finished, reads of
// its path answer the queued packet.
//
// One recursive lock (QV::MetadataMutex) guards every table here and the
// file-use table; a read holds it throughout, the writer only while it moves
// requests and marks the file it writes.

// Told the final result of a write, on the main thread.
using MetadataWriteCompletion = std::function<void(std::int32_t result)>;

// The library's own reader. `packet` gets the serialised packet (empty when
// the file has none); `canWrite` whether the file takes an updated one;
// `contentStale` that the packet is older than the file's content and could
// not be repaired. With `allowWrite` a packet without a document id, or an
// outdated one, is repaired and queued for writing. Either output may be
// null. 0, 0xA00F0001 when nothing could be read or the repair not queued,
// 0xA0070077 for a file whose structure the toolkit rejects.
INGESTHUB_API std::int32_t ReadMetadataFromPathDefault(const std::u16string& path, bool allowWrite,
                                                       YW::BinaryData& packet, bool* canWrite,
                                                       bool* contentStale);
// Queues `packet` to be written into the file at `path`, replacing a write
// of that path still queued (whose completion gets 0xA00F0001). A negative
// `retryLimit` tries without limit, n stops after n + 1 attempts that
// reached the file. A non-zero `knownModTime` (see
// GetMetadataModificationTime) abandons the write with 0xA00F0009 once the
// file changed after it. `notifyBackEnd` tells the back end's file service
// that the file changed. 0, or 0xA00F0001 for a file whose format takes no
// XMP.
INGESTHUB_API std::int32_t QueueMetadataWrite(const std::u16string& path, const std::string& packet,
                                              bool notifyBackEnd, MetadataWriteCompletion completion,
                                              std::int32_t retryLimit, std::uint64_t knownModTime);
// Whether the toolkit knows the file's format and has a handler for it.
INGESTHUB_API bool CanWriteMetadataToFile(const std::u16string& path);
// The time that governs the file's XMP (100 ns units since 1601), 30 s
// before the media file's or, when newer or preferred, its ".xmp" sidecar's
// modification, and as a local date; 0 for a time in the future. Either
// output may be null.
INGESTHUB_API void GetMetadataModificationTime(const std::u16string& path, bool preferSidecar,
                                               std::uint64_t* modTime, XMP_DateTime* modDate);
// The last stop: a write under way finishes, the writer goes, and each write
// still queued gets one last attempt and its completion with that result. A
// process that ends without it does the same at its end, without the
// completions and without asking the files' owners to close them.
INGESTHUB_API void ShutdownMetadataWrites();

// The writer's executor, once a write made it.
INGESTHUB_API yulcore::threads::AsyncThreadedExecutorPtr GetMetadataWriteExecutor();
// What makes the executor at the first write; tests give a manual one. Null
// restores the real one.
INGESTHUB_API void SetMetadataWriteExecutorMakerForTesting(
    std::function<yulcore::threads::AsyncThreadedExecutorPtr()> maker);

}  // namespace ingesthub
