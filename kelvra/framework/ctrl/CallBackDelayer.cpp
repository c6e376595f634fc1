/*
 * Queues posted calls in a linked list and runs them in order, a batch at a time. Post appends and
 * signals wakeUp_; under kSelf it also puts a task on the UI queue that calls RunPending. TakeAll
 * detaches the whole list under lock_, so calls run and are deleted outside it. The queue owns
 * each posted call and sets its completion event, if it has one, whether the call ran, threw or
 * was discarded, so a waiter is released in each case.
 */
#include "framework/ctrl/CallBackDelayer.h"

#include "base/UiQueue.h"

namespace qd::ctrl {

// Queued UI tasks hold this weakly: one that outlives its delayer finds the link gone or its
// delayer null, and does nothing.
struct CallBackDelayer::Link {
  qd::os::CriticalSection mutex;
  CallBackDelayer* delayer = nullptr;
};

namespace {

class FunctionCall : public CallBackDelayer::Call {
 public:
  explicit FunctionCall(std::function<void()> function) : function_(std::move(function)) {}
  void Invoke() override { function_(); }

 private:
  std::function<void()> function_;
};

}  // namespace

CallBackDelayer::CallBackDelayer(Scheduling scheduling)
    : scheduling_(scheduling), link_(std::make_shared<Link>()) {
  link_->delayer = this;
}

CallBackDelayer::~CallBackDelayer() {
  {
    // Waits for a run on the UI thread to finish, and stops later ones.
    qd::os::CriticalSectionLock hold(link_->mutex);
    link_->delayer = nullptr;
  }
  // Discarding waits until the link is cut, so no UI task can start another run; the event closes
  // last because TakeAll still resets it.
  DiscardPending();
  wakeUp_.Close();
}

void CallBackDelayer::Post(BaseDelayer* call, qd::os::Event* completion, const void* owner) {
  call->next_ = nullptr;
  call->completion_ = completion;
  call->owner_ = owner;
  bool schedule = false;
  {
    qd::os::CriticalSectionLock hold(lock_);
    if (tail_ != nullptr) {
      tail_->next_ = call;
    } else {
      head_ = call;
    }
    tail_ = call;
    ++count_;
    // One UI task serves a batch: three posts before it runs schedule once, and TakeAll clears the
    // flag so that a fourth schedules again.
    schedule = scheduling_ == Scheduling::kSelf && !scheduled_;
    scheduled_ = true;
  }
  wakeUp_.Set();
  if (schedule) {
    std::weak_ptr<Link> weak = link_;
    base::UiQueue::Get().Post([weak] {
      if (auto link = weak.lock()) {
        qd::os::CriticalSectionLock hold(link->mutex);
        if (link->delayer != nullptr) link->delayer->RunPending();
      }
    });
  }
}

void CallBackDelayer::PostFunction(std::function<void()> function, qd::os::Event* completion,
                                   const void* owner) {
  Post(new FunctionCall(std::move(function)), completion, owner);
}

CallBackDelayer::BaseDelayer* CallBackDelayer::TakeAll() {
  qd::os::CriticalSectionLock hold(lock_);
  BaseDelayer* calls = head_;
  head_ = tail_ = nullptr;
  count_ = 0;
  scheduled_ = false;
  wakeUp_.Reset();
  return calls;
}

std::size_t CallBackDelayer::RunPending() {
  // Calls posted by a running call land in the emptied queue and wait for the next pass.
  BaseDelayer* call = TakeAll();
  std::size_t run = 0;
  while (call != nullptr) {
    BaseDelayer* next = call->next_;
    try {
      call->Invoke();
    } catch (...) {
      // The calls behind a throwing one are not lost: they go back to the
      // front of the queue for the next pass.
      if (next != nullptr) {
        qd::os::CriticalSectionLock hold(lock_);
        BaseDelayer* last = next;
        std::size_t taken = 1;
        for (; last->next_ != nullptr; last = last->next_) ++taken;
        // If A throws with B and C behind it and D was posted meanwhile, the queue becomes B, C, D
        // and count_ goes from 1 to 3.
        last->next_ = head_;
        if (head_ == nullptr) tail_ = last;
        head_ = next;
        count_ += taken;
      }
      if (call->completion_ != nullptr) call->completion_->Set();
      delete call;
      throw;
    }
    if (call->completion_ != nullptr) call->completion_->Set();
    delete call;
    call = next;
    ++run;
  }
  return run;
}

void CallBackDelayer::DiscardPending() {
  BaseDelayer* call = TakeAll();
  while (call != nullptr) {
    BaseDelayer* next = call->next_;
    if (call->completion_ != nullptr) call->completion_->Set();
    delete call;
    call = next;
  }
}

std::size_t CallBackDelayer::DiscardPending(const void* owner) {
  BaseDelayer* dropped = nullptr;
  std::size_t count = 0;
  {
    qd::os::CriticalSectionLock hold(lock_);
    BaseDelayer** link = &head_;
    BaseDelayer* last = nullptr;
    while (*link != nullptr) {
      BaseDelayer* call = *link;
      // A null owner matches nothing. Since link addresses the pointer that leads to the current
      // call, unlinking the head needs no special case.
      if (owner != nullptr && call->owner_ == owner) {
        *link = call->next_;
        call->next_ = dropped;
        dropped = call;
        ++count;
        --count_;
      } else {
        last = call;
        link = &call->next_;
      }
    }
    tail_ = last;
    if (head_ == nullptr) {
      scheduled_ = false;
      wakeUp_.Reset();
    }
  }
  // Deleted outside the lock: a call's arguments may hold objects whose
  // release takes locks of their own.
  while (dropped != nullptr) {
    BaseDelayer* next = dropped->next_;
    if (dropped->completion_ != nullptr) dropped->completion_->Set();
    delete dropped;
    dropped = next;
  }
  return count;
}

std::size_t CallBackDelayer::PendingCount() {
  qd::os::CriticalSectionLock hold(lock_);
  return count_;
}

}  // namespace qd::ctrl
