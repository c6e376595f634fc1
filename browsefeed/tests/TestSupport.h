#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "KWBFoundation/SharedThreadedWorkQueue.h"
#include "KWBMessaging/Station.h"
#include "base/UiQueue.h"
#include "browsefeed/Messages.h"
#include "browsefeed/Provider.h"
#include "browsefeed/ProviderRequest.h"

namespace qbftest {

// A gate a provider waits at until the test opens it; tells the test when
// the provider has arrived.
class Gate {
 public:
  // Records the arrival before waiting, so WaitForArrival returns even if it is called later. The
  // wait gives up the mutex, which lets the test thread get in to call Open.
  void Arrive() {
    std::unique_lock<std::mutex> hold(mutex_);
    arrived_ = true;
    changed_.notify_all();
    changed_.wait(hold, [&] { return open_; });
  }
  void WaitForArrival() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [&] { return arrived_; });
  }
  // Nothing closes the gate again: once it is open, later arrivals pass straight through.
  void Open() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool open_ = false;
};

// A provider whose answers the test sets.
class FakeProvider : public QBF::Provider {
 public:
  // Returned for a path that isn't empty; an empty path scores 0 whatever is set here.
  int score = 0;
  std::string id = "fake";
  QBF::ProviderContent content;
  // When false, GetThumbnail returns null, but the call is still counted and still waits at the
  // gate.
  bool makeThumbnail = true;
  Gate* gate = nullptr;  // waited at inside GetContent and GetThumbnail
  // Atomic because a worker may count while the test thread reads; null means no counting.
  std::atomic<int>* calls = nullptr;
  std::atomic<bool>* destroyed = nullptr;

  // Lets a test see when the last owner has let go of the provider.
  ~FakeProvider() override {
    if (destroyed) *destroyed = true;
  }
  // The overload for a single item neither counts nor waits, unlike the one for a whole folder.
  QBF::ProviderContent GetContent(const std::string&, const std::string&,
                                  const std::set<std::string>&) const override {
    return content;
  }
  QBF::ProviderContent GetContent(const std::string&, const std::set<std::string>&,
                                  QBF::ProviderRequest*) const override {
    Called();
    return content;
  }
  std::set<std::string> GetFieldList() const override { return {}; }
  std::vector<std::string> GetDefaultFieldList() const override { return {}; }
  std::map<std::string, std::string> GetFieldLabelList() const override { return {}; }
  int CanProvideFor(const std::string& path) const override { return path.empty() ? 0 : score; }
  std::string GetIdentification() const override { return id; }
  std::string GetUIString() const override { return id; }
  int GetMaximumThumbnailHeight(int requested) const override { return requested; }
  QBF::Picture* GetThumbnail(const std::string&, const std::string&, int width, int height,
                             QBF::ProviderRequest*) const override {
    Called();
    return makeThumbnail ? QBF::NewPicture(width, height) : nullptr;
  }
  bool ShouldCheckFilter() const override { return false; }
  bool IsUserSelectable() const override { return true; }

 private:
  // Counts before waiting, so a test that has seen the arrival also finds the call in the count.
  void Called() const {
    if (calls) ++*calls;
    if (gate) gate->Arrive();
  }
};

// Collects the answers that reach one station.
class Inbox : public KWB::Listener {
 public:
  Inbox() : station_(KWB::StationRegistry::RegisterUniqueStation()) {
    KWB::StationUtils::AddListener(station_, this);
  }
  // Unregisters before the members are destroyed, so no message reaches a vector that is gone.
  ~Inbox() override { KWB::StationUtils::RemoveListener(station_, this); }

  const KWB::ImmutableString& Station() const { return station_; }

  // Keeps a clone, because the reference is only good for the duration of the call.
  void HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) override {
    messages.emplace_back(message.Clone());
  }

  // Drains the UI queue until `count` answers have come (bounded).
  bool WaitFor(std::size_t count) {
    // At most 200 rounds of 50 ms, about 10 seconds of waiting, so a lost answer fails the test
    // instead of hanging it.
    for (int i = 0; i < 200 && messages.size() < count; ++i)
      base::UiQueue::Get().WaitAndDrain(std::chrono::milliseconds(50));
    return messages.size() >= count;
  }

  template <class T>
  const T* As(std::size_t i) const {
    // The ID comparison is what makes the static_cast below valid. An index past the end or a
    // message of another type gives null; the pointer returned stays owned by `messages`.
    if (i >= messages.size() || messages[i]->GetMessageID() != T::ID()) return nullptr;
    return static_cast<const T*>(messages[i].get());
  }

  std::vector<std::unique_ptr<KWB::Message>> messages;

 private:
  KWB::ImmutableString station_;
};

// A request that providers only poll; a test aborts it by hand.
class PolledRequest : public QBF::ProviderRequest {
 public:
  PolledRequest() : ProviderRequest(nullptr, KWB::ImmutableString()) {}
  // Does nothing, so the object serves just as the request handed to a provider.
  void Run() override {}
};

// Holds the request queue still while a test arranges what the worker finds.
class PausedQueue {
 public:
  PausedQueue()
      : queue_(KWB::SharedThreadedWorkQueue::Instance().RetrieveOrCreate(QBF::kRequestQueuePriority)) {
    queue_->Pause();
  }
  // Resumes even when a failed ASSERT leaves the test early, so the shared queue isn't left paused
  // for later tests. After a Resume by hand this is a second call.
  ~PausedQueue() { Resume(); }
  void Resume() { queue_->Resume(); }

 private:
  KWB::InterfaceRef<KWB::ThreadedWorkQueue> queue_;
};

}  // namespace qbftest
