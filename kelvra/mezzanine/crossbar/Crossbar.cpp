#include "mezzanine/crossbar/Crossbar.h"

#include <algorithm>
#include <thread>

#include "capture/device/DeviceManager.h"
#include "d3d9/TestHooks.h"
#include "mezzanine/ui/UIRenderThread.h"
#include "mezzanine/ui/UISurfaceManager.h"

namespace kelvra::mezzanine {

namespace {

constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005);

Crossbar*& Instance() {
  static Crossbar* instance = nullptr;
  return instance;
}

}  // namespace

Crossbar* Crossbar::GetInstance() {
  if (Instance() == nullptr) Instance() = new Crossbar();
  return Instance();
}

void Crossbar::DestroyInstance() {
  delete Instance();
  Instance() = nullptr;
}

Crossbar::Crossbar() {
  // The render thread draws through the surface manager: it exists first.
  qd::ui::GetSurfaceManager(6);
  // The processor device splits a large draw into stripes on a few threads
  // of its own; the render thread stays the one that draws.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  d3d9::SetStripeThreads(static_cast<int>(std::clamp(cores / 2, 1u, 4u)));
  renderThread_ = new qd::ui::UIRenderThread();
  renderThread_->Start();
}

Crossbar::~Crossbar() {
  if (renderThread_ != nullptr) renderThread_->Release();
  renderThread_ = nullptr;
}

std::int32_t Crossbar::GetRenderThread(qd::ui::UIRenderThread** out) {
  if (out == nullptr) return kFail;
  *out = renderThread_ ? renderThread_->Acquire() : nullptr;
  return *out ? 0 : kFail;
}

void Crossbar::AddUIListener(CrossbarUIListener* listener) { uiListeners_.AddListener(listener); }

void Crossbar::NotifyVideoTextureChanged(std::uint32_t value) {
  uiListeners_.Notify(&CrossbarUIListener::OnVideoTextureChanged, this, value);
}

void Crossbar::NotifyVideoFormat(float width, float height, float aspect) {
  uiListeners_.Notify(&CrossbarUIListener::OnVideoFormatChanged, this, width, height, aspect);
}

void Crossbar::NotifyLiveMonitoringOverload() {
  uiListeners_.Notify(&CrossbarUIListener::OnLiveMonitoringOverload, this);
}

std::int32_t Crossbar::GetCurrentDeviceKind() const {
  if (currentDeviceId < 0) return -1;
  trovan::device::DeviceManager* devices = trovan::device::DeviceManager::Current();
  return devices ? devices->GetDeviceKind(static_cast<std::uint32_t>(currentDeviceId)) : -1;
}

}  // namespace kelvra::mezzanine
