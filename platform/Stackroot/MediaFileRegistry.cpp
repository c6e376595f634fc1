/*
 * Keeps a map from file path to the file's key, last value and weakly held owner, along with a log
 * of the calls made to it. The media layer registers and updates files; the back end's requests to
 * release, reacquire or delete go through OwnerOf, which turns the weak reference into a living
 * owner. One mutex guards both the map and the log, and it is free again before an owner is
 * called.
 */
#include "Stackroot/MediaFileRegistry.h"

#include <map>
#include <mutex>

#include "KWBFoundation/WeakReference.h"
#include "Tapewell/CountedObject.h"

namespace JQ {

namespace {

class MediaFileRegistry final : public YW::CountedObject<IMediaFileRegistry, KWB::kIID_KWBUnknown> {
 public:
  void RegisterFile(std::int32_t key, const std::u16string& path,
                    const KWB::InterfaceRef<IFileOwner>& owner) override {
    std::lock_guard hold(lock_);
    calls_.push_back({"RegisterFile", key, path, 0});
    // Registering a path again reuses its entry: key and owner are replaced and the value goes
    // back to 0, whatever UpdateFile had set.
    Entry& entry = files_[path];
    entry.key = key;
    entry.value = 0;
    entry.owner = KWB::GetWeakReferenceOf(owner.Get());
  }
  void UpdateFile(std::int32_t key, const std::u16string& path, std::int32_t value) override {
    std::lock_guard hold(lock_);
    calls_.push_back({"UpdateFile", key, path, value});
    auto found = files_.find(path);
    // An unknown path is still logged but gets no entry, since there would be no owner to go with
    // it.
    if (found != files_.end()) found->second.value = value;
  }
  void NotifyFilesReleased(const std::u16string& mediaPath) override {
    std::lock_guard hold(lock_);
    calls_.push_back({"NotifyFilesReleased", 0, mediaPath, 0});
  }

  std::int32_t ReleaseFile(const std::u16string& path) override {
    KWB::InterfaceRef<IFileOwner> owner = OwnerOf(path);
    if (!owner) return -1;
    // ReleaseFiles returns nothing, so 0 means only that a living owner was asked. The two methods
    // below pass on the owner's own answer.
    owner->ReleaseFiles(path);
    return 0;
  }
  std::int32_t ReacquireFile(const std::u16string& path) override {
    KWB::InterfaceRef<IFileOwner> owner = OwnerOf(path);
    return owner ? owner->ReacquireFiles(path) : -1;
  }
  std::int32_t DeleteFile(const std::u16string& path) override {
    KWB::InterfaceRef<IFileOwner> owner = OwnerOf(path);
    return owner ? owner->DeleteFiles(path) : -1;
  }
  bool IsRegistered(const std::u16string& path, std::int32_t* value) override {
    std::lock_guard hold(lock_);
    auto found = files_.find(path);
    // Only the map is asked, so a path whose owner is already gone still counts as registered, and
    // `*value` stays untouched for an unknown one.
    if (found == files_.end()) return false;
    if (value != nullptr) *value = found->second.value;
    return true;
  }

  std::vector<Call> GetCalls() override {
    std::lock_guard hold(lock_);
    return calls_;
  }
  void ClearForTesting() override {
    std::lock_guard hold(lock_);
    calls_.clear();
    files_.clear();
  }

 private:
  struct Entry {
    std::int32_t key = 0;
    std::int32_t value = 0;
    KWB::WeakReference owner;
  };
  // The owner is called outside the lock: it may register again meanwhile.
  KWB::InterfaceRef<IFileOwner> OwnerOf(const std::u16string& path) {
    // Declared outside the locked block, so if this becomes the last reference, the owner is
    // destroyed after the mutex is free and may call the registry from its destructor.
    KWB::InterfaceRef<KWB::KWBUnknown> alive;
    {
      std::lock_guard hold(lock_);
      auto found = files_.find(path);
      if (found == files_.end()) return {};
      alive = found->second.owner.Lock();
    }
    void* face = nullptr;
    if (!alive || alive->QueryInterface(kIID_IFileOwner, &face) != 0 || face == nullptr) return {};
    return KWB::InterfaceRef<IFileOwner>::Adopt(static_cast<IFileOwner*>(face));
  }

  std::mutex lock_;
  std::map<std::u16string, Entry> files_;
  std::vector<Call> calls_;
};

}  // namespace

KWB::InterfaceRef<IMediaFileRegistry> CreateMediaFileRegistry() {
  return KWB::InterfaceRef<IMediaFileRegistry>(new MediaFileRegistry);
}

}  // namespace JQ
