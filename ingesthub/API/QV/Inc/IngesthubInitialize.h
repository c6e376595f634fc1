#pragma once

#include <cstdint>

#include "IngesthubExport.h"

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

}  // namespace ingesthub

namespace QV {
// Importer plug-ins always run in this process.
INGESTHUB_API bool GetLoadImportersInSeparateProcess();
}  // namespace QV
