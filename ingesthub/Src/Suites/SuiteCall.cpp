#include "SuiteCall.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "Hookwell/CallbackInstanceID.h"

namespace QV::suites {

KWB::InterfaceRef<KWB::KWBUnknown> FindObject(std::int32_t instanceID) {
  if (instanceID == 0) return {};
  return GetRefFromCallbackInstanceID(instanceID);
}

namespace {

// The host's releasing thread: it lets go of the importers whose last
// reference a suite call held, off the plug-ins' threads. Started on the
// first one; ended by WaitForImporterReleases.
class Releaser {
 public:
  static Releaser& Get() {
    static Releaser* releaser = new Releaser;  // outlives every static
    return *releaser;
  }

  void CallBegins() {
    std::lock_guard hold(lock_);
    ++calls_;
  }
  void CallEnds() {
    std::lock_guard hold(lock_);
    --calls_;
    changed_.notify_all();
  }

  void Hand(KWB::InterfaceRef<KWB::KWBUnknown> object) {
    std::lock_guard hold(lock_);
    queue_.push_back(std::move(object));
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    changed_.notify_all();
  }

  void WaitAndEnd() {
    std::thread ended;
    {
      std::unique_lock hold(lock_);
      changed_.wait(hold, [&] { return calls_ == 0 && queue_.empty() && !releasing_; });
      stopping_ = true;
      changed_.notify_all();
      ended = std::move(thread_);
    }
    if (ended.joinable()) ended.join();
    std::lock_guard hold(lock_);
    stopping_ = false;
  }

 private:
  void Run() {
    std::unique_lock hold(lock_);
    for (;;) {
      changed_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      KWB::InterfaceRef<KWB::KWBUnknown> object = std::move(queue_.front());
      queue_.pop_front();
      releasing_ = true;
      hold.unlock();
      // The importer ends here: its quiet waits for the plug-in's reads.
      object.Reset();
      hold.lock();
      releasing_ = false;
      changed_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<KWB::InterfaceRef<KWB::KWBUnknown>> queue_;
  std::thread thread_;
  std::int32_t calls_ = 0;
  bool releasing_ = false;
  bool stopping_ = false;
};

}  // namespace

void ImporterHold::Begin() {
  if (counted_) return;
  Releaser::Get().CallBegins();
  counted_ = true;
}

void ImporterHold::Keep(KWB::InterfaceRef<KWB::KWBUnknown> object) {
  if (object_) LetGo();
  if (!object) return LetGo();
  Begin();
  weak_ = KWB::GetWeakReferenceOf(object.Get());
  object_ = std::move(object);
}

void ImporterHold::LetGo() {
  if (object_) {
    // Another reference remains: this one goes back here, without ending it.
    if (weak_.ReleaseStrongUnlessLast())
      object_.Detach();
    else if (!weak_.Expired())
      Releaser::Get().Hand(std::move(object_));
    else
      object_.Reset();
    weak_ = {};
  }
  if (counted_) Releaser::Get().CallEnds();
  counted_ = false;
}

Importer* FindImporter(std::int32_t instanceID, ImporterHold& holder) {
  holder.LetGo();
  // Counted before the lookup: the lookup's reference may be the importer's
  // last once the host lets go, and the last stop must not end while it is
  // held.
  holder.Begin();
  // The id may name a stand-in that asks the importer while it lives: the
  // object's own face is what keeps it alive during the call.
  KWB::InterfaceRef<KWB::KWBUnknown> named = FindObject(instanceID);
  void* face = nullptr;
  if (!named || named->QueryInterface(KWB::kIID_KWBUnknown, &face) != 0 || face == nullptr) {
    named.Reset();
    holder.LetGo();
    return nullptr;
  }
  holder.Keep(KWB::InterfaceRef<KWB::KWBUnknown>::Adopt(static_cast<KWB::KWBUnknown*>(face)));
  // The answer is the importer base itself, counted through the object's
  // own reference count: `holder` keeps it alive, so the query's reference
  // goes back at once.
  face = nullptr;
  if (holder.Get()->QueryInterface(kImporterImplementationID, &face) == 0 && face != nullptr) {
    holder.Get()->Release();
    return static_cast<Importer*>(face);
  }
  return nullptr;
}

void WaitForImporterReleases() { Releaser::Get().WaitAndEnd(); }

}  // namespace QV::suites
