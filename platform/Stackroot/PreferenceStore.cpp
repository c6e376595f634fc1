/*
 * Holds preferences as type-tagged text in a mutex-guarded map, inside one process-wide object
 * built on first use. Bool reads go through that object and fall back to the caller's default when
 * the key or type does not fit. Nothing reaches a disk, so Commit has no work to do.
 */
#include "Stackroot/PreferenceStore.h"

#include <map>
#include <mutex>

#include "KWBFoundation/RefCounted.h"

namespace JQ {

namespace {

class Store final : public KWB::RefCounted<IPreferenceStore> {
 public:
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid != KWB::kIID_KWBUnknown && iid != kIID_IPreferenceStore) {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    AddRef();
    *object = static_cast<IPreferenceStore*>(this);
    return 0;
  }
  std::int32_t SetValue(const std::u16string& key, const SerializedValue& value, bool notify) override {
    (void)notify;
    std::lock_guard<std::mutex> hold(lock_);
    values_[key] = value;
    return 0;
  }
  std::int32_t GetValue(const std::u16string& key, SerializedValue* value) override {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = values_.find(key);
    // A miss leaves `*value` as the caller had it.
    if (it == values_.end()) return -1;
    *value = it->second;
    return 0;
  }
  void Commit(bool wait) override { (void)wait; }

 private:
  std::mutex lock_;
  std::map<std::u16string, SerializedValue> values_;
};

}  // namespace

KWB::InterfaceRef<IPreferenceStore> ThePreferenceStore() {
  // Never destroyed: players read it while the process ends.
  static auto* store = new KWB::InterfaceRef<IPreferenceStore>(new Store);
  return *store;
}

bool GetBoolPreference(const std::u16string& key, bool fallback) {
  SerializedValue stored;
  bool value = fallback;
  // Only a missing key or another type gives the fallback; a stored bool whose text is "1" reads
  // as false, even with a fallback of true.
  if (ThePreferenceStore()->GetValue(key, &stored) != 0 ||
      !SerializeableValue<bool>::Deserialize(stored, &value))
    return fallback;
  return value;
}

}  // namespace JQ
