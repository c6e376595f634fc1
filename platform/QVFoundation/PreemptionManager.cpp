/*
 * Tracks the single active output device of the process behind a mutex and hands activity over
 * from one device to the next. The manager holds a reference to the active device until another
 * replaces it or it is forgotten.
 */
#include "QVFoundation/PreemptionManager.h"

#include <mutex>

#include "KWBFoundation/RefCounted.h"

namespace QV {

namespace {

class Manager final : public KWB::RefCounted<IPreemptionManager> {
 public:
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid != KWB::kIID_KWBUnknown) {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    AddRef();
    *object = static_cast<KWB::KWBUnknown*>(this);
    return 0;
  }

  void ActivateDevice(IPreemptableDevice* device) override {
    KWB::InterfaceRef<IPreemptableDevice> previous;
    KWB::InterfaceRef<IPreemptableDevice> next(device);
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Activating the active device again makes no calls. With null, the old device is told of a
      // null owner and nothing is activated.
      if (active_.Get() == device) return;
      // The two local references keep both devices alive through the calls below, which run
      // unlocked so that a device may call the manager back.
      previous = active_;
      active_ = next;
    }
    if (previous) previous->Deactivate(device);
    if (next) next->Activate();
  }

  void DeactivateDevice(IPreemptableDevice* device) override {
    // Outlives the guard, so that dropping the last reference can't run a device's destructor
    // under the lock.
    KWB::InterfaceRef<IPreemptableDevice> gone;
    std::lock_guard<std::mutex> hold(lock_);
    if (active_.Get() == device) gone = std::exchange(active_, {});
  }

  KWB::InterfaceRef<IPreemptableDevice> GetActiveDevice() override {
    std::lock_guard<std::mutex> hold(lock_);
    return active_;
  }

  bool IsActiveDevice(IPreemptableDevice* device) override {
    std::lock_guard<std::mutex> hold(lock_);
    return device != nullptr && active_.Get() == device;
  }

  void Reset() override {
    KWB::InterfaceRef<IPreemptableDevice> gone;
    std::lock_guard<std::mutex> hold(lock_);
    gone = std::exchange(active_, {});
  }

 private:
  std::mutex lock_;
  KWB::InterfaceRef<IPreemptableDevice> active_;
};

}  // namespace

KWB::InterfaceRef<IPreemptionManager> CreatePreemptionManager() {
  static auto* manager = new KWB::InterfaceRef<IPreemptionManager>(new Manager);
  return *manager;
}

}  // namespace QV
