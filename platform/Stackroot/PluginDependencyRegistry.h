#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/WeakReference.h"
#include "Stackroot/MediaTypes.h"

namespace JQ {

// {786FF590-7F1C-4CAD-B714-8D0BC123540E}
inline constexpr com::GUID kIID_IPluginDependencyRegistry{
    0x786FF590, 0x7F1C, 0x4CAD, {0xB7, 0x14, 0x8D, 0x0B, 0xC1, 0x23, 0x54, 0x0E}};

// Where a plug-in registers the files a medium depends on, by key, while the
// host asks it about the medium.
class IPluginDependencyRegistry : public KWB::KWBUnknown {
 public:
  // Records `path` under `key`; false while no call is being tracked.
  virtual bool SetDependency(const std::u16string& key, const std::u16string& path) = 0;
  // The path under `key`; empty when none.
  virtual std::u16string GetDependency(const std::u16string& key) = 0;
  // Forgets the path under `key`; false while no call is being tracked.
  virtual bool DeleteDependency(const std::u16string& key) = 0;
};

namespace Utils {

// One session of dependency tracking around a plug-in call: it starts with
// the caller's map, records only while tracking is on, and gives the map
// back with what the plug-in registered. Counted through its weak-reference
// block, so plug-in callbacks that outlive the session find nothing.
class PluginDependencyRegistry final : public IPluginDependencyRegistry, public KWB::IWeakReferenceCapable {
 public:
  // A new session with one reference.
  static KWB::InterfaceRef<PluginDependencyRegistry> Create();

  void SetDependencies(const DependencyMap& dependencies);
  DependencyMap GetDependencies();
  void SetTracking(bool enabled);

  bool SetDependency(const std::u16string& key, const std::u16string& path) override;
  std::u16string GetDependency(const std::u16string& key) override;
  bool DeleteDependency(const std::u16string& key) override;

  std::int32_t AddRef() override;
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;
  KWB::WeakReference GetWeakReference() override { return holder_; }

 private:
  explicit PluginDependencyRegistry(KWB::WeakReference holder) : holder_(std::move(holder)) {}
  ~PluginDependencyRegistry() override = default;

  KWB::WeakReference holder_;
  std::mutex lock_;
  DependencyMap dependencies_;
  bool tracking_ = false;
};

}  // namespace Utils
}  // namespace JQ
