#pragma once

#include <cstdint>
#include <map>

#include "IngesthubExport.h"
#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "com/Guid.h"

namespace ingesthub {

// {78ECBF2E-AC75-4CCE-BBED-D3E030D4B26A}
inline constexpr com::GUID kIID_AsyncOperationManager{
    0x78ECBF2E, 0xAC75, 0x4CCE, {0xBB, 0xED, 0xD3, 0xE0, 0x30, 0xD4, 0xB2, 0x6A}};

// The pending operations of the media-importer plug-ins: each operation id
// the host hands a plug-in maps to the object that waits for its completion.
// The starter registers itself before calling the plug-in; the completion
// finds the object, removes the id and notifies it. Ids only grow, so none
// is handed out twice by one manager. One process-wide instance (counted,
// in static storage): the last release lets every registered object go and
// a later Instance starts afresh at id 1.
class INGESTHUB_API AsyncOperationManager final : public KWB::KWBUnknown {
 public:
  static KWB::InterfaceRef<AsyncOperationManager> Instance();

  AsyncOperationManager() = default;
  ~AsyncOperationManager() override = default;

  std::int32_t AddRef() override;
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;
  KWB::InterfaceRef<AsyncOperationManager> GetSelfReference();

  std::int64_t NewOperationID();
  // 0; 0xA00F0001 when the id is registered already (the first object stays).
  std::int32_t AddOperation(std::int64_t id, const KWB::InterfaceRef<KWB::KWBUnknown>& object);
  // The object of the id (one reference added); empty when unknown.
  KWB::InterfaceRef<KWB::KWBUnknown> FindOperation(std::int64_t id);
  // Forgets the id (unknown ids too). Always 0.
  std::int32_t RemoveOperation(std::int64_t id);

  // Where the next id starts, for tests of ids past 32 bits.
  void SetNextOperationIDForTesting(std::int64_t next);

 private:
  std::map<std::int64_t, KWB::InterfaceRef<KWB::KWBUnknown>> operations_;
  KWB::CriticalSection lock_;
  std::int64_t nextID_ = 1;
};

}  // namespace ingesthub
