/*
 * Holds one atomic flag, false at the start, so threads can set and read it without a lock.
 */
#include "yului/datatransfer/DefaultCursorSupport.h"

#include <atomic>

namespace yului::datatransfer {
namespace {

std::atomic<bool> defaultCursors{false};

}  // namespace

void SetDefaultCursorSupport(bool on) { defaultCursors.store(on); }

bool GetDefaultCursorSupport() { return defaultCursors.load(); }

}  // namespace yului::datatransfer
