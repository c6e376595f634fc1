#include "Tapewell/CutlistFactory.h"

#include <mutex>

namespace YW {
namespace {

std::mutex& SlotLock() {
  static std::mutex lock;
  return lock;
}

RenderableCutlistFactoryRef& Slot() {
  static RenderableCutlistFactoryRef* slot = new RenderableCutlistFactoryRef();
  return *slot;
}

}  // namespace

void SetCutlistFactory(const RenderableCutlistFactoryRef& factory) {
  RenderableCutlistFactoryRef old;
  {
    std::lock_guard<std::mutex> guard(SlotLock());
    old = Slot();
    Slot() = factory;
  }
  // `old` lets go of the previous factory outside the lock.
}

RenderableCutlistFactoryRef GetCutlistFactory() {
  std::lock_guard<std::mutex> guard(SlotLock());
  return Slot();
}

}  // namespace YW
