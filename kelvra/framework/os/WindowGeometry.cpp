/*
 * Keeps the process's one window geometry callback behind a mutex and forwards queries to it.
 */
#include "framework/os/WindowGeometry.h"

#include <mutex>

namespace qd::os {
namespace {

std::mutex& SourceMutex() {
  static std::mutex mutex;
  return mutex;
}
WindowGeometrySource& Source() {
  static WindowGeometrySource source;
  return source;
}

}  // namespace

void SetWindowGeometrySource(WindowGeometrySource source) {
  std::lock_guard lock(SourceMutex());
  Source() = std::move(source);
}

bool GetClientScreenRect(void* handle, float rect[4]) {
  // Runs a copy outside the lock, so the callback may itself call SetWindowGeometrySource without
  // deadlocking.
  WindowGeometrySource source;
  {
    std::lock_guard lock(SourceMutex());
    source = Source();
  }
  return source && source(handle, rect);
}

}  // namespace qd::os
