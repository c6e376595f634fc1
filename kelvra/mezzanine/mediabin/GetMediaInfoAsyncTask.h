#pragma once

#include <string>

namespace kelvra::mezzanine {

// Reads a file's media information on a detached thread and posts it to
// the media bin's station as an ImporterMediaInfoReadyMessage.
struct GetMediaInfoAsyncTask {
  std::u16string path;
  void Run();
};

}  // namespace kelvra::mezzanine
