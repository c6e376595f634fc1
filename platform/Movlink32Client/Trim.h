#pragma once

#include <cstdint>
#include <string>

namespace Movlink32Server {

// A trim as the importer asks for it: the range in time-base units
// (`rateValue` units a second, `rateScale` units a frame; a duration of 0
// runs to the end), the movie and the file to write.
struct TrimMovieParams {
  std::int32_t inPoint = 0;
  std::int32_t duration = 0;
  std::int32_t rateScale = 0;
  std::int32_t rateValue = 0;
  std::u16string sourcePath;
  std::u16string destinationPath;
};

}  // namespace Movlink32Server

namespace Movlink32Client {

// Results of TrimFile beside 0: the importer hands them to the host.
enum : long {
  kTrimIOError = 4,           // the movie cannot be read, or the copy not written
  kTrimDiskFull = 21,         // no room for the copy
  kTrimUnsupportedRange = 22  // no rate, or a range outside the movie
};

// Writes the range of the movie's video and sound to a new QuickTime movie
// by copying its samples: frame-exact for intra-only video (DV,
// uncompressed), otherwise from the key frame before the in point; PCM sound
// cut to the sample. The timecode starts where the range does, the reel
// name stays. The copy is written beside the destination and renamed over
// it whole; a failed trim leaves the destination as it was.
long TrimFile(const Movlink32Server::TrimMovieParams& params);

}  // namespace Movlink32Client
