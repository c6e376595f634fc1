/*
 * Keeps a map from key to path behind one mutex; the session's owner copies it in and out whole,
 * while plug-ins edit single entries. The tracking flag gates only those single edits: lookups and
 * whole-map replacement work with it off. The reference count lives in the weak-reference block,
 * not in the object.
 */
#include "Stackroot/PluginDependencyRegistry.h"

namespace JQ::Utils {

KWB::InterfaceRef<PluginDependencyRegistry> PluginDependencyRegistry::Create() {
  KWB::WeakReference holder = KWB::WeakReference::CreateBlock();
  auto* session = new PluginDependencyRegistry(holder);
  // The constructor needs the block, so the block comes first and learns the object's address only
  // here.
  holder.Attach(static_cast<IPluginDependencyRegistry*>(session));
  return KWB::InterfaceRef<PluginDependencyRegistry>::Adopt(session);
}

void PluginDependencyRegistry::SetDependencies(const DependencyMap& dependencies) {
  std::lock_guard hold(lock_);
  dependencies_ = dependencies;
}

DependencyMap PluginDependencyRegistry::GetDependencies() {
  std::lock_guard hold(lock_);
  return dependencies_;
}

void PluginDependencyRegistry::SetTracking(bool enabled) {
  std::lock_guard hold(lock_);
  tracking_ = enabled;
}

bool PluginDependencyRegistry::SetDependency(const std::u16string& key, const std::u16string& path) {
  std::lock_guard hold(lock_);
  if (!tracking_) return false;
  dependencies_[key] = path;
  return true;
}

std::u16string PluginDependencyRegistry::GetDependency(const std::u16string& key) {
  std::lock_guard hold(lock_);
  auto found = dependencies_.find(key);
  return found != dependencies_.end() ? found->second : std::u16string();
}

bool PluginDependencyRegistry::DeleteDependency(const std::u16string& key) {
  std::lock_guard hold(lock_);
  if (!tracking_) return false;
  // Erasing an absent key still returns true: the result tells whether tracking was on, not
  // whether an entry existed.
  dependencies_.erase(key);
  return true;
}

std::int32_t PluginDependencyRegistry::AddRef() { return holder_.AddStrong(); }

std::int32_t PluginDependencyRegistry::Release() {
  const std::int32_t left = holder_.ReleaseStrong();
  // `left` is a local copy, so the return reads nothing from the deleted object.
  if (left == 0) delete this;
  return left;
}

std::int32_t PluginDependencyRegistry::QueryInterface(const com::GUID& iid, void** object) {
  // The two bases have different addresses, so each branch casts before the pointer becomes void*.
  if (iid == kIID_IPluginDependencyRegistry || iid == KWB::kIID_KWBUnknown) {
    *object = static_cast<IPluginDependencyRegistry*>(this);
  } else if (iid == KWB::kIID_IWeakReferenceCapable) {
    *object = static_cast<KWB::IWeakReferenceCapable*>(this);
  } else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  AddRef();
  return 0;
}

}  // namespace JQ::Utils
