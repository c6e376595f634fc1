#pragma once

#include <cstdint>
#include <string>

#include "hostsuites/MediaAcceleratorSuite.h"

namespace QT {
struct Movie;
struct Track;
}  // namespace QT

// Whether a QuickTime movie is simple enough for the MPEG decoder: one
// enabled AVC video track, at most one sound track of MPEG-4 audio or PCM,
// nothing else that plays. The answer is kept in an accelerator file and
// read from there while the movie is unchanged.
namespace mpegreader {

// 0 and the verdict, the video's display height and its frame rate x 1000;
// -1 when the movie cannot be read.
std::int32_t CheckQuickTimeMovie(const MediaAcceleratorSuite* suite, const std::u16string& path, bool* valid,
                                 std::int32_t* displayHeight, std::uint32_t* rate1000);

bool IsSupportedMovie(const QT::Movie& movie, const QT::Track** video, const QT::Track** audio);
// The fastest rate among the first samples that is not a jump of 10 % or
// more over the one before, x 1000.
std::uint32_t FrameRate1000(const QT::Track& video);

}  // namespace mpegreader
