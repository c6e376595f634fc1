#pragma once

#include <cstdint>
#include <string>

namespace qd::mediaio {

// The length of a take as its file holds it, for a take whose writer never
// closed it (the program was killed or the power failed mid-take). What
// counts is what a player plays, as the writers leave it on disk:
// - DV in AVI (types 1 and 2, OpenDML pieces): the whole video chunks in the
//   file, in the RIFF pieces and after the last one (whose size the writer
//   brings up to date once a second);
// - DV in QuickTime: the video track's samples in the movie resource that
//   the writer refreshes past the media;
// - MPEG-2 transport streams: the whole pictures of the video stream,
//   counted from their start codes, at the sequence header's rate.
// The duration is in ticks, as the recorder reports a finished take's.
struct RecordedTake {
  std::int64_t pictures = 0;
  std::int64_t ticksPerFrame = 0;
  std::int64_t Duration() const { return pictures * ticksPerFrame; }

  // Reads the file at `path` (UTF-8); false when it is none of the formats
  // above or names no picture.
  static bool Measure(const std::string& path, RecordedTake& take);
};

}  // namespace qd::mediaio
