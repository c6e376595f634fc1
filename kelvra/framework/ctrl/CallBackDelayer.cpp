#include "framework/ctrl/CallBackDelayer.h"

#include <mutex>

#include "base/UiQueue.h"

namespace qd::ctrl {

struct CallBackDelayer::Link {
  std::recursive_mutex mutex;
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
    std::lock_guard hold(link_->mutex);
    link_->delayer = nullptr;
  }
  DiscardPending();
  wakeUp_.Close();
}

void CallBackDelayer::Post(BaseDelayer* call, qd::os::Event* completion) {
  call->next_ = nullptr;
  call->completion_ = completion;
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
    schedule = scheduling_ == Scheduling::kSelf && !scheduled_;
    scheduled_ = true;
  }
  wakeUp_.Set();
  if (schedule) {
    std::weak_ptr<Link> weak = link_;
    base::UiQueue::Get().Post([weak] {
      if (auto link = weak.lock()) {
        std::lock_guard hold(link->mutex);
        if (link->delayer != nullptr) link->delayer->RunPending();
      }
    });
  }
}

void CallBackDelayer::PostFunction(std::function<void()> function, qd::os::Event* completion) {
  Post(new FunctionCall(std::move(function)), completion);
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

std::size_t CallBackDelayer::PendingCount() {
  qd::os::CriticalSectionLock hold(lock_);
  return count_;
}

}  // namespace qd::ctrl
