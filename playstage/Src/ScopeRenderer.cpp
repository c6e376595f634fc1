#include "ScopeRenderer.h"

#include <mutex>

namespace QV {

namespace {

std::mutex& RendererLock() {
  static std::mutex lock;
  return lock;
}

KWB::InterfaceRef<IScopeRender>& TheRenderer() {
  static auto* renderer = new KWB::InterfaceRef<IScopeRender>;
  return *renderer;
}

}  // namespace

KWB::InterfaceRef<IScopeRender> GetScopeRenderer() {
  std::lock_guard<std::mutex> hold(RendererLock());
  return TheRenderer();
}

void SetScopeRenderer(const KWB::InterfaceRef<IScopeRender>& renderer) {
  KWB::InterfaceRef<IScopeRender> previous;
  {
    // Locked, though set during set-up: a player drawing meanwhile reads a
    // whole reference.
    std::lock_guard<std::mutex> hold(RendererLock());
    previous = std::exchange(TheRenderer(), renderer);
  }
}

}  // namespace QV
