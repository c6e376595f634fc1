#pragma once

#include "yulmetadata/SchemaDefinition.h"

namespace yulmetadata {

// The library's standard schemas (dc, xmp, xmpDM, xmpScript, tiff, exif,
// aux), custom flag clear, in that order; made once per process.
const SchemaDefinitions& CommonSchemaDefinitions();

}  // namespace yulmetadata
