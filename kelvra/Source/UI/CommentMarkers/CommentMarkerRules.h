#pragma once
// The rules the comment marker list and the preset comment buttons share:
// when a marker may be inserted at the current time, and how a clip's times
// read as time code.

#include <cstdint>
#include <functional>
#include <string>

#include "model/CClipInfo.h"
#include "xmp/XMP.h"

namespace kelvra::ui {

class ClipMediaAccess;

// Whether an Insert button may add a marker to `clip` at `currentTime`
// (ticks): one clip selected, no marker starting there, the clip editable
// and no plain placeholder, and either in the active player, being
// recorded from the active live device, or a timestamped placeholder.
bool CanInsertMarkerNow(const CClipInfoPtr& clip, std::int32_t selectedCount, std::int64_t currentTime,
                        ClipMediaAccess& media);

// A time of `clip` (ticks in its own time code) as the program shows clip
// times: at 30 frames for a timestamped placeholder, else at the clip's own
// rate (drop-frame at 29.97 and 59.94).
std::u16string ClipTimeText(const CClipInfo& clip, std::int64_t ticks);

// The time since `clip`'s record date (its CreationTime) in ticks, to the
// microsecond, truncated toward zero: where a timestamped placeholder gets
// its markers.
std::int64_t TicksSinceRecordDate(const CClipInfo& clip);
// The present date and time that age is taken from: the system's clock
// unless a test sets its own (null restores the system's).
void SetMarkerNowFunction(std::function<XMP_DateTime()> now);

}  // namespace kelvra::ui
