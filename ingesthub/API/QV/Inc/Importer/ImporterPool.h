#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Importer/ImporterObject.h"
#include "IngesthubExport.h"
#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "KWBFoundation/WeakReference.h"
#include "Tapewell/BinaryData.h"

namespace QV {

// {9F39ECB8-F27C-4819-B50C-33C2CCBC29E9}
inline constexpr com::GUID kIID_ImporterPool{
    0x9F39ECB8, 0xF27C, 0x4819, {0xB5, 0x0C, 0x33, 0xC2, 0xCC, 0xBC, 0x29, 0xE9}};

// The importer objects made so far, by media path, so that a second request
// for a file with the same settings gets the object already open. Entries
// hold weak references: the pool keeps no object alive, and an entry whose
// object is gone is dropped when a lookup meets it.
//
// One process-wide lock guards the table; no object is called and no
// reference let go while it is held by a lookup.
class INGESTHUB_API ImporterPool final : public KWB::KWBUnknown {
 public:
  // The process-wide pool, one reference added.
  static KWB::InterfaceRef<ImporterPool> Instance();

  ImporterPool();
  ~ImporterPool() override;

  std::int32_t AddRef() override;
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  // The first living object of `path` made with the settings `*data`: the
  // object's settings as they stood after its creation, or, when `*data` is
  // not empty, the settings it was asked for (then `*data` becomes the
  // object's). A hit copies the entry's options and byte into the caller's.
  // Empty when there is none; the caller's values then stay as they are.
  KWB::InterfaceRef<KWB::KWBUnknown> Find(const std::u16string& path, YW::BinaryData* data,
                                          ImporterOptions* options, std::uint8_t* outByte);
  // Pools `importer` under its media path. Objects without weak references
  // are not pooled.
  void Add(const KWB::InterfaceRef<KWB::KWBUnknown>& importer, const YW::BinaryData& currentData,
           const YW::BinaryData& requestedData, const ImporterOptions& options, std::uint8_t byte);
  // Files the entries of `from` whose object is `importer` under `to`: the
  // object now stands for the file there.
  void Rekey(const std::u16string& from, const std::u16string& to, const KWB::KWBUnknown* importer);
  // Drops the first entry of `path`.
  void Remove(const std::u16string& path);

  // Entries of `path`, the dead among them (for tests).
  std::size_t EntryCount(const std::u16string& path);

 private:
  struct Entry {
    KWB::WeakReference object;
    ImporterOptions options;
    std::uint8_t byte = 0;
    YW::BinaryData currentData;
    YW::BinaryData requestedData;
  };
  static KWB::CriticalSection& PoolLock();

  std::multimap<std::u16string, Entry> entries_;
};

}  // namespace QV
