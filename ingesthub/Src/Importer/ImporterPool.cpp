/*
 * Keeps a process-wide list of importer objects by media path, so that a live one can be found and
 * shared. Add files an object under the path it reports, Find returns it when the caller's data
 * matches, and Rekey and Remove keep the list in step with path changes. Entries hold weak
 * references, so the pool keeps no importer alive; Find drops dead entries as it meets them. These
 * methods touch entries_ under PoolLock, and references taken meanwhile are declared before the
 * lock so that they go after it.
 */
#include "Importer/ImporterPool.h"

#include <vector>

#include "Stackroot/MediaInfo.h"
#include "Utilities/CountedSingleton.h"

namespace QV {
namespace {

using Singleton = ingesthub::CountedSingleton<ImporterPool>;

bool SameBytes(const YW::BinaryData& a, const YW::BinaryData& b) { return a.Bytes() == b.Bytes(); }

}  // namespace

KWB::CriticalSection& ImporterPool::PoolLock() {
  static KWB::CriticalSection lock;
  return lock;
}

KWB::InterfaceRef<ImporterPool> ImporterPool::Instance() {
  return KWB::InterfaceRef<ImporterPool>::Adopt(Singleton::Instance());
}

ImporterPool::ImporterPool() = default;
ImporterPool::~ImporterPool() = default;

std::int32_t ImporterPool::AddRef() { return Singleton::AddRef(); }
std::int32_t ImporterPool::Release() { return Singleton::Release(); }

std::int32_t ImporterPool::QueryInterface(const com::GUID& iid, void** object) {
  *object = nullptr;
  if (iid != kIID_ImporterPool && iid != KWB::kIID_KWBUnknown) return KWB::kResult_NoInterface;
  *object = static_cast<KWB::KWBUnknown*>(this);
  AddRef();
  return 0;
}

KWB::InterfaceRef<KWB::KWBUnknown> ImporterPool::Find(const std::u16string& path, YW::BinaryData* data,
                                                      ImporterOptions* options, std::uint8_t* outByte) {
  // The references a lookup takes are let go after the lock: the last one
  // may destroy an importer object, whose destructor may come back here.
  std::vector<KWB::InterfaceRef<KWB::KWBUnknown>> held;
  KWB::CriticalSection::Lock hold(PoolLock(), "ImporterPool::Find");
  auto [at, end] = entries_.equal_range(path);
  while (at != end) {
    KWB::InterfaceRef<KWB::KWBUnknown> object = at->second.object.Lock();
    void* info = nullptr;
    if (object) object->QueryInterface(JQ::Deprecated::kIID_IMediaInfo, &info);
    // An object that is gone, or does not answer for media info, loses its entry here. The erase
    // already gives the next position, so the loop must not advance again.
    if (info == nullptr) {
      held.push_back(std::move(object));
      at = entries_.erase(at);
      continue;
    }
    held.push_back(KWB::InterfaceRef<KWB::KWBUnknown>::Adopt(static_cast<JQ::Deprecated::IMediaInfo*>(info)));
    Entry& entry = at->second;
    const bool current = SameBytes(*data, entry.currentData);
    // An entry added with requested data R and current data C answers to both: a caller bringing R
    // gets the object and has its data replaced by C. Empty data matches only an entry whose
    // current data is empty.
    if (current || (data->Size() != 0 && SameBytes(*data, entry.requestedData))) {
      if (!current) *data = entry.currentData;
      *options = entry.options;
      *outByte = entry.byte;
      return object;
    }
    ++at;
  }
  return {};
}

void ImporterPool::Add(const KWB::InterfaceRef<KWB::KWBUnknown>& importer, const YW::BinaryData& currentData,
                       const YW::BinaryData& requestedData, const ImporterOptions& options,
                       std::uint8_t byte) {
  if (!importer) return;
  KWB::WeakReference weak = KWB::GetWeakReferenceOf(importer.Get());
  // Without a live weak reference the entry could never be found again, so the object is not
  // pooled.
  if (weak.Expired()) return;
  void* info = nullptr;
  if (importer->QueryInterface(JQ::Deprecated::kIID_IMediaInfo, &info) != 0 || info == nullptr) return;
  auto media =
      KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>::Adopt(static_cast<JQ::Deprecated::IMediaInfo*>(info));
  const std::u16string path = media->GetMediaPath();
  KWB::CriticalSection::Lock hold(PoolLock(), "ImporterPool::Add");
  entries_.emplace(path, Entry{std::move(weak), options, byte, currentData, requestedData});
}

void ImporterPool::Remove(const std::u16string& path) {
  // Declared before the lock, so the weak reference is let go only after the lock is released.
  KWB::WeakReference dropped;
  KWB::CriticalSection::Lock hold(PoolLock(), "ImporterPool::Remove");
  const auto found = entries_.find(path);
  if (found == entries_.end()) return;
  dropped = std::move(found->second.object);
  entries_.erase(found);
}

void ImporterPool::Rekey(const std::u16string& from, const std::u16string& to,
                         const KWB::KWBUnknown* importer) {
  std::vector<KWB::InterfaceRef<KWB::KWBUnknown>> held;
  KWB::CriticalSection::Lock hold(PoolLock(), "ImporterPool::Rekey");
  auto [at, end] = entries_.equal_range(from);
  // Entries are set aside and put back after the walk: added during it, they could land in the
  // range still being walked when both paths are equal.
  std::vector<Entry> moved;
  while (at != end) {
    held.push_back(at->second.object.Lock());
    if (held.back().Get() != importer) {
      ++at;
      continue;
    }
    moved.push_back(std::move(at->second));
    at = entries_.erase(at);
  }
  for (Entry& entry : moved) entries_.emplace(to, std::move(entry));
}

std::size_t ImporterPool::EntryCount(const std::u16string& path) {
  KWB::CriticalSection::Lock hold(PoolLock(), "ImporterPool::EntryCount");
  return entries_.count(path);
}

}  // namespace QV
