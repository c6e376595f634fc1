#pragma once

#include "yulmetadata/SchemaDefinition.h"

namespace yulmetadata {

// The library's standard schemas (dc, xmp, xmpDM, xmpScript, tiff, exif,
// aux), custom flag clear, in that order; then the schemas of the custom
// definitions folders' ".xml" files (custom flag set): the common folder's,
// then the user's, each folder in file name order, leaving out a file that
// cannot be read and a schema whose namespace an earlier one has. The
// folders are read at the first call and again after they were moved
// (SetCustomDefinitionsDirectories); a list returned stays valid.
const SchemaDefinitions& CommonSchemaDefinitions();

}  // namespace yulmetadata
