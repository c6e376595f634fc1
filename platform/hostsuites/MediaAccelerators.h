#pragma once

#include "hostsuites/MediaAcceleratorSuite.h"

namespace hostsuites {

// The media-accelerator suite's table: files in "Media Accelerators" under
// the cache folder, registered by identity, key and extension in an SQLite
// store there ("accelerators.db"). A media file's identity is made from its
// normalised path, its second text from its size and modification time.
const MediaAcceleratorSuite* MediaAccelerators();

}  // namespace hostsuites
