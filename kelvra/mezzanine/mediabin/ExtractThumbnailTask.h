#pragma once

#include "mezzanine/mediabin/BaseTask.h"

namespace kelvra::mezzanine {

// The thumbnail worker's task. Thumbnails come from the icon cache's own
// threads: nothing queues one, and its run does nothing.
struct ExtractThumbnailTask : BaseTask {
  void Run() {}
};

}  // namespace kelvra::mezzanine
