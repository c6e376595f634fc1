#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "framework/ctrl/ListenerList.h"
#include "framework/os/CriticalSection.h"
#include "framework/os/Event.h"
#include "framework/property/RefCounted.h"
#include "framework/property/RefCountedPtr.h"

namespace qd::ctrl {

// A queue of listener calls recorded by worker threads and run later, in
// order, on the owner's thread (the UI thread). Who runs the queue is the
// owner's choice: a self-scheduling delayer posts a run to the UI-thread
// queue whenever a call arrives, so whoever drains that queue delivers it;
// the application and the crossbar run theirs only from the idle pass.
class CallBackDelayer {
 public:
  enum class Scheduling {
    kSelf,     // a run is posted to the UI-thread queue on every first enqueue
    kByOwner,  // RunPending is called by the owner (the idle pass)
  };

  // One delayed call. `Invoke` broadcasts it over its listeners.
  class BaseDelayer {
   public:
    virtual ~BaseDelayer() = default;
    virtual void Invoke() = 0;

   private:
    friend class CallBackDelayer;
    BaseDelayer* next_ = nullptr;
    qd::os::Event* completion_ = nullptr;
    const void* owner_ = nullptr;
  };
  using Call = BaseDelayer;

  // A call for the listeners of one list.
  template <class Listener>
  class BaseListDelayer : public BaseDelayer {
   public:
    explicit BaseListDelayer(ListenerList<Listener>* list) : list_(list) {}

   protected:
    ListenerList<Listener>* list_;
  };

  // How an argument is kept until the call runs: a copy, and for a pointer
  // to a counted object a reference held until the call is deleted.
  template <class T>
  struct Stored {
    using Type = std::decay_t<T>;
    static T Pass(Type& value) { return value; }
  };
  template <class T>
  requires std::is_base_of_v<qd::RefCounted, T>
  struct Stored<T*> {
    using Type = qd::RefCountedPtr<T>;
    static T* Pass(Type& value) { return value.get(); }
  };

  // A call of a listener operation with N arguments (`Delayer0` ...
  // `Delayer7` below name the forms by their count).
  template <class Listener, class... Params>
  class Delayer : public BaseListDelayer<Listener> {
   public:
    using Method = void (Listener::*)(Params...);

    template <class... Args>
    Delayer(ListenerList<Listener>* list, Method method, Args&&... args)
        : BaseListDelayer<Listener>(list), method_(method), arguments_(std::forward<Args>(args)...) {}

    void Invoke() override {
      std::apply([this](auto&... stored) { this->list_->Notify(method_, Stored<Params>::Pass(stored)...); },
                 arguments_);
    }

   private:
    Method method_;
    std::tuple<typename Stored<Params>::Type...> arguments_;
  };
  template <class L>
  using Delayer0 = Delayer<L>;
  template <class L, class A1>
  using Delayer1 = Delayer<L, A1>;
  template <class L, class A1, class A2>
  using Delayer2 = Delayer<L, A1, A2>;
  template <class L, class A1, class A2, class A3>
  using Delayer3 = Delayer<L, A1, A2, A3>;
  template <class L, class A1, class A2, class A3, class A4>
  using Delayer4 = Delayer<L, A1, A2, A3, A4>;
  template <class L, class A1, class A2, class A3, class A4, class A5>
  using Delayer5 = Delayer<L, A1, A2, A3, A4, A5>;
  template <class L, class A1, class A2, class A3, class A4, class A5, class A6>
  using Delayer6 = Delayer<L, A1, A2, A3, A4, A5, A6>;
  template <class L, class A1, class A2, class A3, class A4, class A5, class A6, class A7>
  using Delayer7 = Delayer<L, A1, A2, A3, A4, A5, A6, A7>;

  explicit CallBackDelayer(Scheduling scheduling = Scheduling::kSelf);
  virtual ~CallBackDelayer();
  CallBackDelayer(const CallBackDelayer&) = delete;
  CallBackDelayer& operator=(const CallBackDelayer&) = delete;

  // Records a call of `method` on every listener of `list`, with copies of
  // `args`. A list without listeners records nothing (false). The list must
  // outlive the call: owners discard their calls before their lists go.
  template <class Listener, class... Params, class... Args>
  bool Enqueue(ListenerList<Listener>& list, void (Listener::*method)(Params...), Args&&... args) {
    static_assert(sizeof...(Params) <= 7, "listener operations take at most seven arguments");
    if (list.Empty()) return false;
    Post(new Delayer<Listener, Params...>(&list, method, std::forward<Args>(args)...));
    return true;
  }
  // The same, setting `completion` once the call has run or was discarded.
  // A worker may wait for it; the owner's thread never may.
  template <class Listener, class... Params, class... Args>
  bool EnqueueAndSignal(qd::os::Event* completion, ListenerList<Listener>& list,
                        void (Listener::*method)(Params...), Args&&... args) {
    if (list.Empty()) return false;
    Post(new Delayer<Listener, Params...>(&list, method, std::forward<Args>(args)...), completion);
    return true;
  }

  // Appends `call` (owned from now on); `completion`, when given, is set once
  // the call has run or been discarded. `owner` tags the call for a
  // selective discard (null: no owner).
  void Post(BaseDelayer* call, qd::os::Event* completion = nullptr, const void* owner = nullptr);
  // Posts a function as a call.
  void PostFunction(std::function<void()> function, qd::os::Event* completion = nullptr,
                    const void* owner = nullptr);

  // Runs, oldest first on the calling thread, the calls queued when the pass
  // begins; calls they enqueue wait for the next pass. Returns the number run.
  std::size_t RunPending();
  // Deletes the queued calls unrun, setting their completion events.
  void DiscardPending();
  // The same for the calls posted with `owner` only; the others keep their
  // places. Returns the number discarded.
  std::size_t DiscardPending(const void* owner);
  std::size_t PendingCount();

  Scheduling GetScheduling() const { return scheduling_; }

  // Set whenever a call is posted.
  qd::os::Event& WakeUp() { return wakeUp_; }

 private:
  struct Link;

  // Empties the queue under the lock and returns its calls, oldest first.
  BaseDelayer* TakeAll();

  const Scheduling scheduling_;
  qd::os::CriticalSection lock_;
  qd::os::Event wakeUp_;
  BaseDelayer* head_ = nullptr;
  BaseDelayer* tail_ = nullptr;
  std::size_t count_ = 0;
  bool scheduled_ = false;
  // Shared with the tasks on the UI queue, which may outlive this object.
  std::shared_ptr<Link> link_;
};

}  // namespace qd::ctrl
