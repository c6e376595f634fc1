#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ImporterSDK.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "KWBFoundation/Module.h"
#include "KWBFoundation/RegistryKey.h"
#include "com/Guid.h"

namespace QV {

class PluginResources;

// {64AC1DCE-3D69-4870-987A-E7D66C5874D1}
inline constexpr com::GUID kIID_IPlugin{
    0x64AC1DCE, 0x3D69, 0x4870, {0x98, 0x7A, 0xE7, 0xD6, 0x6C, 0x58, 0x74, 0xD1}};
// {93A4108C-A51F-4E6B-AECE-45FA4751BADD}
inline constexpr com::GUID kIID_IPluginModule{
    0x93A4108C, 0xA51F, 0x4E6B, {0xAE, 0xCE, 0x45, 0xFA, 0x47, 0x51, 0xBA, 0xDD}};
// {04ACE1E9-EDAA-454D-A2CA-E0D3552F784F}
inline constexpr com::GUID kIID_IPluginModuleFactory{
    0x04ACE1E9, 0xEDAA, 0x454D, {0xA2, 0xCA, 0xE0, 0xD3, 0x55, 0x2F, 0x78, 0x4F}};

// One plug-in file. Its description comes from the file's resource table,
// read without loading the plug-in; its code is loaded on first need and
// then stays mapped for the life of the process.
class IPlugin : public KWB::KWBUnknown {
 public:
  // The loaded code module; empty when the file cannot be loaded.
  virtual std::shared_ptr<KWB::Module> Load() = 0;
  // Drops this object's hold on the module (the code stays mapped).
  virtual void Free() = 0;
  virtual std::u16string GetFullPath() = 0;
  virtual std::u16string GetTitle() = 0;
  // The description record's kind ('IMPT' for a classic importer).
  virtual std::uint32_t GetType() = 0;
  // The value the module that took the plug-in set (0 until then).
  virtual std::uint32_t GetDrawType() = 0;
  virtual std::uint32_t GetVersion() = 0;
  virtual std::u16string GetMatchName() = 0;
  virtual std::u16string GetCategory() = 0;
  // The named export (loading the plug-in), or null.
  virtual void* GetEntryPoint(const std::u16string& name) = 0;
  // The description record; null when the file has none.
  virtual const CvPiPLRecord* GetPiPL() = 0;
  // The resource table, handed back with ReleaseResModule; null when the
  // file has no readable table.
  virtual const PluginResources* GetResModule() = 0;
  virtual void ReleaseResModule(const PluginResources* resources) = 0;
  // Reads the description record again; 0, or negative when there is none.
  virtual std::int32_t LoadPiPL() = 0;
  virtual void SetDrawType(std::uint32_t drawType) = 0;
};

// What a factory makes of a plug-in it takes.
class IPluginModule : public KWB::KWBUnknown {
 public:
  // The kind of module, e.g. "Importer".
  virtual std::u16string GetTypeName() = 0;
  // Initialises the module from its plug-in (loading it) and fills the
  // plug-in's cache entry; `*cacheable` says whether the entry may serve the
  // next start. Negative: the module cannot be used.
  virtual std::int32_t SaveToPluginCache(KWB::RegistryKey& key, std::uint8_t* cacheable) = 0;
  // Restores the module from the entry without loading the plug-in;
  // negative: the entry cannot serve.
  virtual std::int32_t LoadFromPluginCache(KWB::RegistryKey& key) = 0;
  virtual KWB::InterfaceRef<KWB::KWBUnknown> GetModuleRef() = 0;
};

// Makes modules of plug-ins. Registered with Hookwell under an id; every
// plug-in found is offered to the factories.
class IPluginModuleFactory : public KWB::KWBUnknown {
 public:
  // A module for `plugin`, unconditionally (the factory named by a cache
  // entry restores its module this way).
  virtual std::int32_t CreateModule(KWB::InterfaceRef<IPluginModule>* module,
                                    const KWB::InterfaceRef<IPlugin>& plugin) = 0;
  // A module and a score when the factory takes `plugin` (2), else empty
  // and 0. `unused` is not read.
  virtual std::int32_t CreateModuleIfSupported(KWB::InterfaceRef<IPluginModule>* module,
                                               const KWB::InterfaceRef<IPlugin>& plugin, std::intptr_t unused,
                                               std::int32_t* score) = 0;
  // The module is set up (from the cache or by a scan).
  virtual std::int32_t ModuleReady(const KWB::InterfaceRef<IPluginModule>& module) = 0;
  virtual KWB::InterfaceRef<KWB::KWBUnknown> GetFactoryRef() = 0;
};

}  // namespace QV
