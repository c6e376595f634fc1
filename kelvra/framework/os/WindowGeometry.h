#pragma once

#include <functional>

namespace qd::os {

// Where a native window's client area lies on the screen (left, top, right,
// bottom in screen pixels). The native window layer installs the source; the
// Direct3D drawing layer asks it to map windows onto monitors.
using WindowGeometrySource = std::function<bool(void* handle, float rect[4])>;

// Installs the source; null removes it.
void SetWindowGeometrySource(WindowGeometrySource source);

// False when no source knows the window.
bool GetClientScreenRect(void* handle, float rect[4]);

}  // namespace qd::os
