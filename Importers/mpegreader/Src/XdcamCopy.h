#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ImporterSDK.h"

// Copying an XDCAM EX clip into a card: the copy carries every clip of its
// take, the take lists and the media profile entries that name them, so
// that it opens as the whole take again.
namespace mpegreader {

// Copies the clip at `source` to `destination` when the destination is a
// clip's place in a card, <card>/BPAV/CLPR/<clip>/<clip>.MP4 under the
// source's clip name. The take's clips on the clip's own card go to that
// card, those on cards beside it to cards of the same names beside it; each
// clip and take folder is copied whole, and the media profile is copied, or
// the missing entries are added to the one that is there. Files already
// there with the same size are kept; any other file in the way, or a link,
// refuses the copy before anything is written. A copy that fails removes
// what it made. Answers 0, 21 or 22 as CopyFile does; no answer when the
// source or the destination is not a card's clip, and the clip is then
// copied alone.
std::optional<std::int32_t> CopyXdcamClip(const std::u16string& source, const std::u16string& destination,
                                          ImporterCopyProgressFunc progress, void* context);

}  // namespace mpegreader
