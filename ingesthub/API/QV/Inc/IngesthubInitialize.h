#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "IngesthubExport.h"
#include "Tapewell/BinaryData.h"

namespace ingesthub {

// Starts the library, or counts one more start: the suite registry is
// started on every call, the library's own services on the first. Always 0;
// a failure leaves by exception, with the start not counted and what the
// failed first start had done already undone.
INGESTHUB_API std::int32_t Initialize();
// Counts one start off; the last one stops the library's services, every
// step of the stop even when one fails (the first failure then leaves by
// exception once all have run). A stop without a start is ignored and the
// count stays 0. Always 0.
INGESTHUB_API std::int32_t Shutdown();
// How many starts are outstanding.
INGESTHUB_API std::int32_t StartCount();

// Reads the XMP packet of the file at `path` into `packet`: `canWrite` tells
// that the file takes an updated one, `contentStale` that the packet is
// older than the file's content. With `allowWrite` a packet without a
// document id, or an outdated one, is repaired and queued to be written
// back. 0, or a negative result when nothing could be read. A function set
// below reads in place of the library's own reader.
INGESTHUB_API std::int32_t ReadMetadataFromPath(const std::u16string& path, bool allowWrite,
                                                YW::BinaryData& packet, bool& canWrite, bool& contentStale);
using ReadMetadataFromPathFunction = std::int32_t (*)(const std::u16string& path, bool allowWrite,
                                                      YW::BinaryData& packet, bool& canWrite,
                                                      bool& contentStale);
// Null restores the library's own reader. Set before the library is used.
INGESTHUB_API void SetReadMetadataFromPathFunction(ReadMetadataFromPathFunction function);
// Runs `callback` on the main thread once every XMP write queued before the
// call has been written (at once when none was ever queued).
INGESTHUB_API void FlushPendingMetadataWrites(std::function<void()> callback);

}  // namespace ingesthub

namespace QV {
// Importer plug-ins always run in this process.
INGESTHUB_API bool GetLoadImportersInSeparateProcess();
}  // namespace QV
