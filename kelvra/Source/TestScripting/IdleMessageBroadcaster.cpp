/*
 * Posts an idle message to the UI thread from a work queue's idle time, with a counter to hold
 * back further messages until the last one is handled. The manager owns the queue and is also the
 * listener that lowers the counter again, so posting and delivery form a loop.
 */
#include "Source/TestScripting/IdleMessageBroadcaster.h"

#include <atomic>
#include <memory>
#include <stdexcept>

#include "KWBFoundation/ThreadedQueueRequest.h"
#include "KWBFoundation/ThreadedWorkQueue.h"
#include "KWBMessaging/ApplicationIdleMessage.h"
#include "KWBMessaging/Station.h"
#include "yulcore/Contract.h"

namespace kelvra::IdleMessageBroadcaster {

namespace {

constexpr std::uint32_t kIdleIntervalMs = 250;

// Atomic because the queue's thread raises it while the message handler lowers it.
std::atomic<std::int32_t> gOutstanding{0};

// Runs on the broadcaster's thread while its queue is idle.
class IdleProcess : public KWB::ThreadedQueueRequest {
 public:
  void Execute() override {
    std::int32_t expected = 0;
    // At most one message on its way: the one before must have arrived.
    if (gOutstanding.compare_exchange_strong(expected, 1)) {
      KWB::StationUtils::PostMessageToUIThread(KWB::kStation_Idle, KWB::ApplicationIdleMessage(), false);
    }
  }
};

class IdleQueueManager : public KWB::Listener {
 public:
  IdleQueueManager() { KWB::StationUtils::AddListener(KWB::kStation_Idle, this); }
  ~IdleQueueManager() override {
    // The queue is stopped before the listener is removed and the reference dropped.
    if (queue_) queue_->Stop();
    KWB::StationUtils::RemoveListener(KWB::kStation_Idle, this);
    queue_ = KWB::InterfaceRef<KWB::ThreadedWorkQueue>();
  }

  void SetUp() {
    queue_ = KWB::CreateThreadedWorkQueue();
    if (!queue_) throw KWB::NullInterfaceException();
    if (queue_->Initialize(0, 0, "Kelvra::IdleBroadcaster", "Kelvra") == 0) {
      KWB::InterfaceRef<IdleProcess> process(new IdleProcess());
      queue_->SetIdleProcess(process.Get(), kIdleIntervalMs);
    }
  }

  void HandleMessage(const KWB::ImmutableString& station, const KWB::Message& message) override {
    (void)station;
    OnMessage(message);
  }
  virtual void OnMessage(const KWB::Message& message) {
    // Other messages on the station must not lower the count.
    if (message.GetMessageID() == KWB::ApplicationIdleMessage::ID()) Delivered();
  }
  virtual void Delivered() { gOutstanding.fetch_sub(1); }

 private:
  KWB::InterfaceRef<KWB::ThreadedWorkQueue> queue_;
};

std::unique_ptr<IdleQueueManager> sIdleQueueManager;

}  // namespace

void Start() {
  if (sIdleQueueManager.get() != nullptr) {
    yulcore::debug::ReportInputContractViolation("sIdleQueueManager.get() == NULL", "IdleMessageBroadcaster",
                                                 __LINE__);
  }
  // The old manager goes first, so its queue is stopped before the count is cleared.
  sIdleQueueManager.reset();
  // A message left on its way by a broadcaster that stopped never arrives
  // at a listener: the count starts afresh.
  gOutstanding.store(0);
  // The constructor registers the listener before SetUp creates the queue, so the first message
  // already has a receiver.
  sIdleQueueManager = std::make_unique<IdleQueueManager>();
  sIdleQueueManager->SetUp();
}

void Stop() { sIdleQueueManager.reset(); }

std::int32_t Outstanding() { return gOutstanding.load(); }

}  // namespace kelvra::IdleMessageBroadcaster
