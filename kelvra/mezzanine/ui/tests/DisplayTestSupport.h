#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/MonitorList.h"
#include "d3d9/CaptureTarget.h"
#include "d3d9/PresentTarget.h"
#include "d3d9/TestHooks.h"
#include "framework/os/WindowGeometry.h"
#include "mezzanine/ui/UISurfaceBase.h"
#include "mezzanine/ui/UISurfaceManagerDX9.h"

namespace displaytest {

using qd::ui::Region;
using qd::ui::UISurfaceManager;
using qd::ui::UISurfaceManagerDX9;

inline void* Handle(std::uintptr_t n) { return reinterpret_cast<void*>(n); }

// A top-level surface that stands for a window with a native handle.
class TestSurface : public qd::ui::UISurfaceBase {
 public:
  TestSurface(std::uintptr_t handle, float w, float h) : UISurfaceBase(w, h), handle_(handle) {}
  void* GetNativeHandle() override { return Handle(handle_); }

 private:
  std::uintptr_t handle_;
};

// Monitors, window positions and present targets for one test; the surface
// manager is shut down at the end so each test starts with a fresh one.
class Display {
 public:
  explicit Display(std::vector<base::MonitorInfo> monitors = {{1, 0, 0, 1920, 1080}}) {
    d3d9::testing::ResetHooks();
    base::SetMonitorSource([monitors] { return monitors; });
    qd::os::SetWindowGeometrySource([this](void* handle, float rect[4]) {
      auto it = windows_.find(handle);
      if (it == windows_.end()) return false;
      std::copy(it->second.begin(), it->second.end(), rect);
      return true;
    });
  }
  ~Display() {
    qd::ui::ShutdownSurfaceManagers();
    for (auto& [handle, target] : targets_) d3d9::UnregisterPresentTarget(handle);
    qd::os::SetWindowGeometrySource(nullptr);
    base::SetMonitorSource(nullptr);
    d3d9::testing::ResetHooks();
  }

  // A window's client area on the screen and the target that receives its
  // presents.
  std::shared_ptr<d3d9::CaptureTarget> Window(std::uintptr_t handle, float left, float top, float width,
                                              float height) {
    windows_[Handle(handle)] = {left, top, left + width, top + height};
    auto target = std::make_shared<d3d9::CaptureTarget>(static_cast<std::uint32_t>(width),
                                                        static_cast<std::uint32_t>(height));
    d3d9::RegisterPresentTarget(Handle(handle), target);
    targets_[Handle(handle)] = target;
    return target;
  }

  UISurfaceManagerDX9* Manager() { return dynamic_cast<UISurfaceManagerDX9*>(qd::ui::GetSurfaceManager(6)); }

 private:
  std::map<void*, std::array<float, 4>> windows_;
  std::map<void*, std::shared_ptr<d3d9::CaptureTarget>> targets_;
};

struct FrameResult {
  std::int32_t last = 0;            // the answer that ended the frame
  std::vector<std::int32_t> bands;  // band offset of every pass
  std::vector<std::uint32_t> monitors;
};

// One frame of a window over `region`, painted by `paint` in each pass.
inline FrameResult DrawFrame(UISurfaceManager* m, qd::ui::UISurfaceBase* surface, const Region& region,
                             const std::function<void()>& paint) {
  FrameResult r;
  std::int32_t cookie = -1;
  for (int guard = 0; guard < 100; ++guard) {
    r.last = m->BeginPass(&cookie, region, surface);
    if (r.last != 0) break;
    r.bands.push_back(m->bandOffset);
    r.monitors.push_back(static_cast<std::uint32_t>(cookie) >> 16);
    m->BeginScene();
    paint();
    m->EndScene();
    for (std::uint32_t i = region.Count(); i-- > 0;) {
      const qd::ui::RegionRect& rc = region.Rects()[i];
      const float rect[4] = {rc.x1, rc.y1, rc.x2, rc.y2};
      m->PresentRect(surface, rect);
    }
  }
  return r;
}

inline Region WholeRegion(float w, float h) {
  Region r(2);
  r.SetRect(0, 0, w, h);
  return r;
}

inline std::vector<std::string> CallsStartingWith(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& c : d3d9::testing::Calls())
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

}  // namespace displaytest
