#include "mezzanine/ui/NativeWindowTarget.h"

#include <QPoint>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "framework/os/WindowGeometry.h"
#include "framework/os/window/Window.h"

namespace qd::ui {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<void*, std::shared_ptr<NativeWindowTarget>> targets;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

std::shared_ptr<NativeWindowTarget> Find(void* handle) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.targets.find(handle);
  return it == r.targets.end() ? nullptr : it->second;
}

void InstallGeometrySource() {
  static const bool installed = [] {
    qd::os::SetWindowGeometrySource([](void* handle, float rect[4]) {
      auto target = Find(handle);
      return target && target->GetPlace(rect);
    });
    return true;
  }();
  (void)installed;
}

}  // namespace

// A back buffer's memory behind an image: freed with the image's last copy,
// unless it went back to the device first.
struct NativeWindowTarget::TakenBlock {
  std::uint8_t* memory;
  std::size_t bytes;
  bool returned = false;
};

void NativeWindowTarget::ReleaseTaken(void* info) {
  auto* block = static_cast<TakenBlock*>(info);
  if (!block->returned) std::free(block->memory);
  delete block;
}

namespace {

// Buffers kept besides the one shown: the UI thread may still paint the one
// shown before, so the one before that is what usually goes back.
constexpr std::size_t kTakenBuffers = 3;

}  // namespace

NativeWindowTarget::NativeWindowTarget(qd::os::Window* window) : window_(window) {}

void NativeWindowTarget::Attach(qd::os::Window* window) {
  void* handle = window->GetHandle();
  if (handle == nullptr) return;
  InstallGeometrySource();
  auto target = std::make_shared<NativeWindowTarget>(window);
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.targets[handle] = target;
  }
  d3d9::RegisterPresentTarget(handle, target);
  UpdatePlace(window);
}

void NativeWindowTarget::UpdatePlace(qd::os::Window* window) {
  QWidget* widget = window->GetWidget();
  auto target = Find(window->GetHandle());
  if (widget == nullptr || !target) return;
  const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
  const float place[4] = {static_cast<float>(origin.x()), static_cast<float>(origin.y()),
                          static_cast<float>(origin.x() + widget->width()),
                          static_cast<float>(origin.y() + widget->height())};
  target->SetPlace(place);
}

void NativeWindowTarget::Detach(qd::os::Window* window) { Detach(window->GetHandle()); }

void NativeWindowTarget::Detach(void* handle) {
  if (handle == nullptr) return;
  d3d9::UnregisterPresentTarget(handle);
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.targets.erase(handle);
}

void NativeWindowTarget::SetPlace(const float rect[4]) {
  std::lock_guard lock(mutex_);
  std::copy(rect, rect + 4, place_);
  placed_ = true;
}

bool NativeWindowTarget::GetPlace(float rect[4]) {
  std::lock_guard lock(mutex_);
  if (!placed_) return false;
  std::copy(place_, place_ + 4, rect);
  return true;
}

bool NativeWindowTarget::ClientSize(std::uint32_t* width, std::uint32_t* height) {
  std::lock_guard lock(mutex_);
  if (!placed_ || place_[2] <= place_[0] || place_[3] <= place_[1]) return false;
  *width = static_cast<std::uint32_t>(place_[2] - place_[0]);
  *height = static_cast<std::uint32_t>(place_[3] - place_[1]);
  return true;
}

void NativeWindowTarget::Present(const d3d9::PresentedRect& rect) {
  std::lock_guard lock(mutex_);
  const int w = placed_ ? static_cast<int>(place_[2] - place_[0]) : 0;
  const int h = placed_ ? static_cast<int>(place_[3] - place_[1]) : 0;
  if (w <= 0 || h <= 0) return;
  // A present of the whole client area from a back buffer with an opaque pad
  // byte is the window's picture as it is: one copy, by the window.
  if (rect.format == d3d9::D3DFMT_X8R8G8B8 && rect.x <= 0 && rect.y <= 0 &&
      rect.x + static_cast<int>(rect.width) >= w && rect.y + static_cast<int>(rect.height) >= h) {
    if (PresentTakingBuffer(rect, w, h)) return;
    const std::uint8_t* origin = rect.pixels + static_cast<std::ptrdiff_t>(-rect.y) * rect.pitch +
                                 4 * static_cast<std::ptrdiff_t>(-rect.x);
    window_->SetFrontImage(origin, w, h, rect.pitch);
    composite_ = QImage();  // the window holds the latest picture
    return;
  }
  if (composite_.width() != w || composite_.height() != h) {
    // A part of the picture: the rest is what the window shows.
    const QImage front = window_->GetFrontImage();
    if (front.width() == w && front.height() == h && front.format() == QImage::Format_RGB32) {
      composite_ = front;
    } else {
      composite_ = QImage(w, h, QImage::Format_RGB32);
      composite_.fill(0xFF000000u);
    }
  }
  // Only the part inside the client area is kept. B, G, R, X bytes are
  // 0xXXRRGGBB words: the fourth byte becomes an opaque alpha.
  const int x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
  const int x1 = std::min<int>(rect.x + static_cast<int>(rect.width), w);
  const int y1 = std::min<int>(rect.y + static_cast<int>(rect.height), h);
  for (int y = y0; y < y1; ++y) {
    const std::uint8_t* src =
        rect.pixels + static_cast<std::ptrdiff_t>(y - rect.y) * rect.pitch + 4 * (x0 - rect.x);
    auto* dst = reinterpret_cast<std::uint32_t*>(composite_.scanLine(y)) + x0;
    for (int x = x0; x < x1; ++x, src += 4) {
      std::uint32_t word;
      std::memcpy(&word, src, sizeof word);
      *dst++ = word | 0xFF000000u;
    }
  }
  window_->SetFrontImage(composite_);
}

bool NativeWindowTarget::PresentTakingBuffer(const d3d9::PresentedRect& rect, int width, int height) {
  d3d9::BackBufferHandOver* handOver = rect.handOver;
  if (handOver == nullptr || handOver->block == nullptr) return false;
  // A buffer of the same size that neither the window nor a painting UI
  // thread holds any more (only this list does) goes back to the device.
  std::uint8_t* replacement = nullptr;
  for (auto it = taken_.begin(); it != taken_.end(); ++it) {
    if (it->block->bytes == handOver->bytes && it->image.isDetached()) {
      std::atomic_thread_fence(std::memory_order_acquire);  // after the last reader let go
      it->block->returned = true;
      replacement = it->block->memory;
      taken_.erase(it);
      break;
    }
  }
  auto* block = new TakenBlock{handOver->block, handOver->bytes};
  const std::uint8_t* origin = rect.pixels + static_cast<std::ptrdiff_t>(-rect.y) * rect.pitch +
                               4 * static_cast<std::ptrdiff_t>(-rect.x);
  QImage shown(const_cast<std::uint8_t*>(origin), width, height, rect.pitch, QImage::Format_RGB32,
               ReleaseTaken, block);
  handOver->taken = true;
  handOver->replacement = replacement;
  taken_.push_back({shown, block});
  // Older ones are freed by whoever lets go of them last.
  while (taken_.size() > kTakenBuffers) taken_.pop_front();
  composite_ = QImage();
  window_->ShowFrontImage(std::move(shown));
  return true;
}

}  // namespace qd::ui
