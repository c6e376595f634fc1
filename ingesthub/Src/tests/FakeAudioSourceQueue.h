/*
 * Lets a test watch the queue that code under test gets from the class factory. While one fake
 * lives, the creator registered for the class id answers with that same object, and each Pause
 * call adds a word to a public log the test can read and clear. The reference count is kept but
 * never frees the object, so the scope that declares the fake decides its lifetime.
 */
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "Audio/IAudioSourceQueue.h"
#include "KWBFoundation/ClassFactory.h"

namespace ingesthub_testing {

// The process-wide audio source queue as tests see it: registered under the
// queue's class id for the fake's lifetime, it writes how it was told to
// pause ("paused", "resumed") into its log.
class FakeAudioSourceQueue final : public QV::IAudioSourceQueue {
 public:
  FakeAudioSourceQueue() {
    KWB::ClassFactory::RegisterKWBClass(QV::kAudioSourceQueueClassID, "kAudioSourceQueueClassID",
                                        "QV::AudioSourceQueue",
                                        [this](KWB::InterfaceRef<KWB::KWBUnknown>& object) {
                                          object = KWB::InterfaceRef<KWB::KWBUnknown>(this);
                                        });
  }
  // The registered creator captured a raw this, so it must go before the object does.
  ~FakeAudioSourceQueue() override { Unregister(); }
  static void Unregister() { KWB::ClassFactory::UnregisterKWBClass(ClassID()); }
  static bool Registered() { return KWB::ClassFactory::IsRegistered(ClassID()); }

  std::int32_t AddRef() override { return ++count_; }
  std::int32_t Release() override { return --count_; }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid == QV::kIID_IAudioSourceQueue || iid == KWB::kIID_KWBUnknown) {
      // The caller receives a counted reference and owes a Release.
      AddRef();
      *object = static_cast<QV::IAudioSourceQueue*>(this);
      return 0;
    }
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  void Pause(bool pause) override { log.push_back(pause ? "paused" : "resumed"); }
  void PostConformationInitStarted() override {}
  void PostConformationInitEnded() override {}
  bool SetConformationPaused(bool) override { return false; }
  void Shutdown(bool) override {}

  std::vector<std::string> log;

 private:
  static com::GUID ClassID() { return QV::kAudioSourceQueueClassGuid; }
  std::atomic<std::int32_t> count_{1};
};

}  // namespace ingesthub_testing
