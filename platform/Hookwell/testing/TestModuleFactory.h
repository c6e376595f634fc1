/*
 * A test registers the factory with the host, which offers it plug-ins and gets a TestModule for
 * each one it takes. The module then fills in its id and priority by one of two paths:
 * SaveToPluginCache runs the plug-in's Init and writes both values to the key, and
 * LoadFromPluginCache reads them back from there. Modules reported ready are kept by the factory,
 * so a test can look at their public fields afterwards.
 */
#pragma once

// A module factory and module for tests of the plug-in support library:
// the factory takes every plug-in that exports xImportEntry (score 2); its
// module loads the plug-in, sends Init with a zeroed 168-byte record, keeps
// the importer id of the IMPT resource and the priority the plug-in wrote,
// and restores both from the cache entry without loading.

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "Hookwell/Hookwell.h"
#include "Hookwell/PluginGuard.h"
#include "Hookwell/PluginResources.h"
#include "Hookwell/PluginSuites.h"
#include "ImporterSDK.h"

namespace hookwell_testing {

// The count starts at 1 for the creator's own reference, which CreateModule hands over through
// Adopt.
template <class Interface>
class Counted : public Interface {
 public:
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    // The result is kept in a local because the member is gone after the delete, and another
    // thread may change it before that.
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  // Refuses every interface id and clears the out pointer.
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }

 private:
  std::atomic<std::int32_t> references_{1};
};

// One record for the whole process, built on first use. Its address stays the same, which suits a
// plug-in that remembers the pointer between calls.
inline ImporterStdParms& StdParms() {
  static ImporterStdParms parms{CV_IMPORTER_INTERFACE_VERSION, nullptr, QV::GetPluginSuitePtr()};
  return parms;
}

class TestModule final : public Counted<QV::IPluginModule> {
 public:
  explicit TestModule(KWB::InterfaceRef<QV::IPlugin> plugin) : plugin_(std::move(plugin)) {}

  std::u16string GetTypeName() override { return u"Importer"; }

  std::int32_t SaveToPluginCache(KWB::RegistryKey& key, std::uint8_t* cacheable) override {
    auto entry = reinterpret_cast<xImportEntryFunc>(plugin_->GetEntryPoint(u"xImportEntry"));
    const QV::PluginResources* resources = plugin_->GetResModule();
    const QV::PluginResources::Resource* impt =
        resources != nullptr ? resources->Find(CV_IMPT_TYPE, CV_IMPT_ID) : nullptr;
    // The resource must be two leading bytes plus the four of the id, which the copy from offset 2
    // relies on.
    if (entry == nullptr || impt == nullptr || impt->bytes.size() != 6) return -1;
    // The id is copied out before the release, since impt points into the resources.
    std::memcpy(&importerId, impt->bytes.data() + 2, 4);
    plugin_->ReleaseResModule(resources);
    unsigned char info[168] = {};
    std::memcpy(info, &importerId, 4);
    const std::int32_t init = QV::CallImportEntryGuarded(
        entry, 0, &StdParms(), reinterpret_cast<intptr_t>(info), 0, u"Importer", plugin_->GetTitle(), 5);
    // Both 0 and 400 count as success and have their values stored, but only 400 marks the plug-in
    // cacheable.
    if (init != 0 && init != 400) return -1;
    std::memcpy(&priority, info + 52, 4);
    *cacheable = init == 400 ? 1 : 0;
    if (key.SetUInt32(u"ImpDrawType", importerId) != 0) return -1;
    // The key holds unsigned values, so a priority of -1 is stored as 0xFFFFFFFF; the cast in
    // LoadFromPluginCache makes it -1 again.
    return key.SetUInt32(u"ImpPriority", static_cast<std::uint32_t>(priority));
  }

  std::int32_t LoadFromPluginCache(KWB::RegistryKey& key) override {
    std::uint32_t value = 0;
    // Both values must be present, or restored stays false and the load fails.
    if (key.GetUInt32(u"ImpDrawType", &importerId) != 0 || key.GetUInt32(u"ImpPriority", &value) != 0)
      return -1;
    priority = static_cast<std::int32_t>(value);
    restored = true;
    return 0;
  }

  KWB::InterfaceRef<KWB::KWBUnknown> GetModuleRef() override {
    return KWB::InterfaceRef<KWB::KWBUnknown>(this);
  }

  const KWB::InterfaceRef<QV::IPlugin>& Plugin() const { return plugin_; }

  std::uint32_t importerId = 0;
  std::int32_t priority = 0;
  bool restored = false;

 private:
  KWB::InterfaceRef<QV::IPlugin> plugin_;
};

class TestFactory final : public Counted<QV::IPluginModuleFactory> {
 public:
  std::int32_t CreateModule(KWB::InterfaceRef<QV::IPluginModule>* module,
                            const KWB::InterfaceRef<QV::IPlugin>& plugin) override {
    *module = KWB::InterfaceRef<QV::IPluginModule>::Adopt(new TestModule(plugin));
    return 0;
  }
  std::int32_t CreateModuleIfSupported(KWB::InterfaceRef<QV::IPluginModule>* module,
                                       const KWB::InterfaceRef<QV::IPlugin>& plugin, std::intptr_t,
                                       std::int32_t* score) override {
    *score = 0;
    // An unsupported plug-in is no error: the call returns 0 with score 0 and leaves module
    // untouched.
    if (plugin->GetEntryPoint(u"xImportEntry") == nullptr) return 0;
    *score = 2;
    return CreateModule(module, plugin);
  }
  std::int32_t ModuleReady(const KWB::InterfaceRef<QV::IPluginModule>& module) override {
    std::lock_guard<std::mutex> hold(lock_);
    ready_.push_back(module);
    return 0;
  }
  KWB::InterfaceRef<KWB::KWBUnknown> GetFactoryRef() override {
    return KWB::InterfaceRef<KWB::KWBUnknown>(this);
  }

  // Returns a copy made under the lock, so a test can walk it while ModuleReady adds more.
  std::vector<KWB::InterfaceRef<QV::IPluginModule>> Ready() {
    std::lock_guard<std::mutex> hold(lock_);
    return ready_;
  }

 private:
  std::mutex lock_;
  std::vector<KWB::InterfaceRef<QV::IPluginModule>> ready_;
};

// {5E3A1F20-8C1B-4A2E-9E51-0C7D21B4A001}
inline constexpr com::GUID kTestFactoryID{
    0x5E3A1F20, 0x8C1B, 0x4A2E, {0x9E, 0x51, 0x0C, 0x7D, 0x21, 0xB4, 0xA0, 0x01}};

}  // namespace hookwell_testing
