#pragma once

#include "IngesthubExport.h"

namespace QV {

// Whether sources read straight from their importer write ".pek" files: a
// process-wide switch, off at the library's start. The program turns peak
// files off when it starts the media layer; tests turn them on.
INGESTHUB_API void SuppressPeakFileGeneration(bool suppress);
INGESTHUB_API bool GetSuppressPeakFileGeneration();

}  // namespace QV
