#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "yulcore/Guid.h"

namespace QV {

// {58A7F8F7-53F7-4954-8EAA-0C448FCCB1D3}
inline constexpr com::GUID kIID_IAcceleratedRendererModule{
    0x58A7F8F7, 0x53F7, 0x4954, {0x8E, 0xAA, 0x0C, 0x44, 0x8F, 0xCC, 0xB1, 0xD3}};
// {7F9C1588-53E5-4E62-949C-4DAFF525207E}: also answered with the module.
inline constexpr com::GUID kIID_AcceleratedRendererModuleAlias{
    0x7F9C1588, 0x53E5, 0x4E62, {0x94, 0x9C, 0x4D, 0xAF, 0xF5, 0x25, 0x20, 0x7E}};
// {1B5BC335-92E5-4479-BD38-D18BEDEC69B2}: the id the module factory is
// registered under with the plug-in loader.
inline constexpr com::GUID kAcceleratedRendererModuleTypeID{
    0x1B5BC335, 0x92E5, 0x4479, {0xBD, 0x38, 0xD1, 0x8B, 0xED, 0xEC, 0x69, 0xB2}};

class IAcceleratedRendererModule;
using AcceleratedRendererModuleList = std::vector<KWB::InterfaceRef<IAcceleratedRendererModule>>;

// A plug-in that exports "xRendererEntry": it renders frames of whole
// sequences itself.
class IAcceleratedRendererModule : public KWB::KWBUnknown {
 public:
  // Whether the plug-in started (selector 0 answered 0 with a valid id).
  virtual bool IsLoaded() = 0;
  virtual std::int32_t GetPriority() = 0;
  virtual yulcore::utility::Guid GetID() = 0;
  virtual std::u16string GetName() = 0;
  // One guarded call of the entry point with the module's standard
  // parameters; -1 without an entry point or after a fault in the plug-in.
  virtual std::int32_t CallEntry(std::int32_t selector, std::intptr_t param1, std::intptr_t param2) = 0;
  virtual KWB::InterfaceRef<IAcceleratedRendererModule> GetSelfReference() = 0;

  // The modules known now, highest priority first. A snapshot: modules added
  // later are in the next one, and none changes under its reader.
  static std::shared_ptr<const AcceleratedRendererModuleList> GetModules();
};

// The first module of the list whose id is `id`; empty when none is.
KWB::InterfaceRef<IAcceleratedRendererModule> FindAcceleratedRendererModule(const yulcore::utility::Guid& id);

// The renderer module clients are to use; null (no module) until one is set.
void SetCurrentAcceleratedSequenceRendererID(yulcore::utility::Guid id);
yulcore::utility::Guid GetCurrentAcceleratedSequenceRendererID();

namespace framesmith {
// Registers the renderer module factory with the plug-in loader, once a
// process: renderer plug-ins are taken from the next load of plug-ins on.
void EnableAcceleratedRendering();
}  // namespace framesmith

namespace accelerated_renderer_testing {
// The factory as registered (the same object on every call), for tests that
// offer it plug-ins themselves.
KWB::KWBUnknown* ModuleFactory();
// Empties the module list.
void ClearModules();
}  // namespace accelerated_renderer_testing

}  // namespace QV
