/*
 * Creates the single back end object on the first Initialize and lets go of it on the last
 * Shutdown, with the count and the shared reference guarded by one lock. The object builds its
 * preferences, file service, metadata policy and media file registry as members and hands out
 * counted references to them, so a caller may keep one beyond the last Shutdown. The policy reads
 * the same preferences object that callers receive, so a changed setting shows in its next answer.
 * A start after a full stop builds a new object with default preferences.
 */
#include "Stackroot/Backend.h"

#include <map>
#include <mutex>

#include "KWBFoundation/RefCounted.h"
#include "Stackroot/PreferenceStore.h"

namespace JQ {

namespace {

// A counted object answering the base id and its own interface.
template <class Interface>
class Counted : public KWB::RefCounted<Interface> {
 public:
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    // Only the base id is accepted here; any other id yields null and an error, so a class that
    // answers more ids must check them before calling this.
    if (iid != KWB::kIID_KWBUnknown) {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    // The reference added here belongs to the caller, who has to release it.
    this->AddRef();
    *object = static_cast<KWB::KWBUnknown*>(this);
    return 0;
  }
};

class Preferences final : public Counted<IBackendPreferences> {
 public:
  void SetReadOnly(bool readOnly) override {
    std::lock_guard hold(lock_);
    readOnly_ = readOnly;
  }
  std::int32_t GetFolder(PreferenceFolder which, std::u16string* folder) override {
    std::lock_guard hold(lock_);
    auto found = folders_.find(which);
    // The caller's string is left untouched when the folder was never set.
    if (found == folders_.end()) return -1;
    // A null pointer is allowed and merely asks whether the folder has a value.
    if (folder != nullptr) *folder = found->second;
    return 0;
  }
  std::int32_t SetFolder(PreferenceFolder which, const std::u16string& folder, bool) override {
    std::lock_guard hold(lock_);
    // Tested under the same lock as the write, so SetReadOnly on another thread cannot fall
    // between the two. Getters ignore the flag.
    if (readOnly_) return -1;
    folders_[which] = folder;
    return 0;
  }
  bool GetAllowMetadataWrite() override {
    std::lock_guard hold(lock_);
    return allowMetadataWrite_;
  }
  std::int32_t SetAllowMetadataWrite(bool allow) override {
    std::lock_guard hold(lock_);
    if (readOnly_) return -1;
    allowMetadataWrite_ = allow;
    return 0;
  }

 private:
  std::mutex lock_;
  bool readOnly_ = false;
  std::map<std::int32_t, std::u16string> folders_;
  bool allowMetadataWrite_ = true;
};

class FileService final : public Counted<IFileService> {
 public:
  // No projects or media registry live in this back end, so nothing refers
  // to a file that changed.
  std::int32_t FileChanged(const std::u16string&, bool* handled) override {
    if (handled != nullptr) *handled = false;
    return 0;
  }
};

class MetadataPolicy final : public Counted<IMetadataPolicy> {
 public:
  explicit MetadataPolicy(KWB::InterfaceRef<IBackendPreferences> preferences)
      : preferences_(std::move(preferences)) {}
  bool AllowWriteMetadata() override { return preferences_->GetAllowMetadataWrite(); }

 private:
  KWB::InterfaceRef<IBackendPreferences> preferences_;
};

class Backend final : public Counted<IBackend> {
 public:
  // The preference store is asked for by its interface id.
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid == kIID_IPreferenceStore) {
      KWB::InterfaceRef<IPreferenceStore> store = ThePreferenceStore();
      // The local reference gives up its own count on return, so the caller needs this extra one.
      store->AddRef();
      *object = store.Get();
      return 0;
    }
    return Counted<IBackend>::QueryInterface(iid, object);
  }
  KWB::InterfaceRef<IBackendPreferences> GetPreferences() override { return preferences_; }
  KWB::InterfaceRef<IFileService> GetFileService() override { return files_; }
  KWB::InterfaceRef<IMetadataPolicy> GetMetadataPolicy() override { return policy_; }
  KWB::InterfaceRef<IMediaFileRegistry> GetMediaFileRegistry() override { return registry_; }

 private:
  // Members are initialised in the order they are declared, so this one must stay ahead of
  // policy_, which copies the reference.
  KWB::InterfaceRef<IBackendPreferences> preferences_{new Preferences};
  KWB::InterfaceRef<IFileService> files_{new FileService};
  KWB::InterfaceRef<IMetadataPolicy> policy_{new MetadataPolicy(preferences_)};
  KWB::InterfaceRef<IMediaFileRegistry> registry_{CreateMediaFileRegistry()};
};

std::mutex startLock;
std::int32_t startCount = 0;
KWB::InterfaceRef<IBackend>& TheBackend() {
  // Never destroyed: a thread may ask for the back end while the process ends.
  static auto* backend = new KWB::InterfaceRef<IBackend>;
  return *backend;
}

}  // namespace

std::int32_t Initialize() {
  std::lock_guard hold(startLock);
  // Only the call that finds the count at 0 builds an object; a second start just raises it from 1
  // to 2.
  if (startCount++ == 0) TheBackend() = KWB::InterfaceRef<IBackend>(new Backend);
  return 0;
}

std::int32_t Shutdown() {
  // Declared outside the locked block so that it is destroyed after startLock is released, because
  // that may destroy the whole back end.
  KWB::InterfaceRef<IBackend> last;
  {
    std::lock_guard hold(startLock);
    if (startCount == 0) return 0;
    // Swapping with the empty reference makes GetBackend return empty from here on.
    if (--startCount == 0) std::swap(last, TheBackend());
  }
  // Released outside the lock; holders of references keep it until they let go.
  return 0;
}

KWB::InterfaceRef<IBackend> GetBackend() {
  std::lock_guard hold(startLock);
  // The copy is made under the lock and carries its own count, so a Shutdown on another thread
  // cannot destroy the object while the caller holds it.
  return TheBackend();
}

}  // namespace JQ
