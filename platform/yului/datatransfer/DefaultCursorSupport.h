#pragma once

namespace yului::datatransfer {

// Whether drags started through the toolkit show its default drag cursors
// (copy, move, refused) while they run. Off until the program turns it on;
// process-wide, read by whatever starts a drag on any thread.
void SetDefaultCursorSupport(bool on);
bool GetDefaultCursorSupport();

}  // namespace yului::datatransfer
