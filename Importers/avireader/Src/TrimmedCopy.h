#pragma once

#include <cstdint>

#include "AVI_MediaFile.h"
#include "ImporterSDK.h"

namespace avireader {

// A trimmed copy of an AVI clip: the range's stored frame chunks copied
// unchanged into a new AVI file of the program's AVI writer, and its sound
// as stored samples, one second a chunk, interleaved about once a second.
// Runs on the host's calling thread within the one call.
class TrimmedCopy {
 public:
  // 0, or 20 when the file cannot be trimmed (compressed sound, no frame
  // scale). A range that does not start on a whole frame is written back
  // rounded to whole frames.
  static std::int32_t Check(AVI_MediaFile& media, ImporterTrimCheckRecord* record);
  // 0 (also when the progress function cancels: the frames written stay), 4
  // when a buffer cannot be had, 21 when a write fails, 22 when the
  // destination cannot be opened or the range names no frame duration, or
  // the media file's read error. A failure after the destination was made
  // removes it.
  // v210 and UYVY sources go through the uncompressed writer, which takes
  // 16-bit or float sound only: other sound answers -1 and writes nothing.
  static std::int32_t Write(AVI_MediaFile& media, const ImporterTrimRecord& record);

 private:
  static std::int32_t WriteUncompressed(AVI_MediaFile& media, const ImporterTrimRecord& record);
};

}  // namespace avireader
