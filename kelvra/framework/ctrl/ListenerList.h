#pragma once

#include <cstdint>
#include <utility>

#include "framework/os/CriticalSection.h"

namespace qd::ctrl {

// A lock-protected list of listeners that broadcasts calls to them, newest
// first. Listeners may add or remove themselves (or others) from inside a
// broadcast on the broadcasting thread: a removal then only marks the node,
// the broadcast skips it, and the outermost broadcast frees it when it ends.
// The list does not own its listeners and must not be destroyed from inside
// one of its own broadcasts.
template <class Listener>
class ListenerList {
 public:
  ListenerList() = default;
  ListenerList(const ListenerList&) = delete;
  ListenerList& operator=(const ListenerList&) = delete;

  ~ListenerList() {
    lock_.Lock();
    while (head_ != nullptr) {
      busy_ = 0;
      RemoveListener(head_->listener);
    }
    lock_.Unlock();
  }

  void AddListener(Listener* listener) {
    qd::os::CriticalSectionLock hold(lock_);
    head_ = new Node{head_, listener, false};
  }

  void RemoveListener(Listener* listener) {
    qd::os::CriticalSectionLock hold(lock_);
    if (head_ == nullptr) return;
    if (busy_ != 0) purgePending_ = true;
    Node** link = &head_;
    while (*link != nullptr && (*link)->listener != listener) link = &(*link)->next;
    Node* node = *link;
    if (node == nullptr) return;
    if (busy_ != 0) {
      node->removed = true;
    } else {
      *link = node->next;
      delete node;
    }
  }

  // Removes every listener (deferred, as single removals are, inside a
  // broadcast).
  void RemoveAll() {
    qd::os::CriticalSectionLock hold(lock_);
    if (busy_ != 0) {
      for (Node* node = head_; node != nullptr; node = node->next) node->removed = true;
      purgePending_ = head_ != nullptr;
      return;
    }
    while (head_ != nullptr) {
      Node* gone = head_;
      head_ = gone->next;
      delete gone;
    }
  }

  // Calls `method` with `args` on every listener not marked removed, holding
  // the list's lock for the whole broadcast.
  template <class Method, class... Args>
  void Notify(Method method, Args&&... args) {
    Each([&](Listener* listener) { (listener->*method)(args...); });
  }

  // Calls `thunk(listener, argument)` for every listener not marked removed,
  // for lists whose listeners are reached through a free function rather
  // than a member.
  template <class Thunk, class Argument>
  void Broadcast(Thunk thunk, Argument&& argument) {
    Each([&](Listener* listener) { thunk(listener, argument); });
  }
  template <class Thunk>
  void BroadcastTwoFloats(Thunk thunk, float first, float second) {
    Each([&](Listener* listener) { thunk(listener, first, second); });
  }

  // The fixed-arity forms of the broadcast.
  template <class Method, class A1, class A2>
  void Notify2(Method method, A1&& a1, A2&& a2) {
    Notify(method, std::forward<A1>(a1), std::forward<A2>(a2));
  }
  template <class Method, class A1, class A2, class A3>
  void Notify3(Method method, A1&& a1, A2&& a2, A3&& a3) {
    Notify(method, std::forward<A1>(a1), std::forward<A2>(a2), std::forward<A3>(a3));
  }
  template <class Method, class A1, class A2, class A3, class A4, class A5>
  void Notify5(Method method, A1&& a1, A2&& a2, A3&& a3, A4&& a4, A5&& a5) {
    Notify(method, std::forward<A1>(a1), std::forward<A2>(a2), std::forward<A3>(a3), std::forward<A4>(a4),
           std::forward<A5>(a5));
  }

  // Ends a broadcast: at the outermost end, frees the nodes removed during it.
  void EndNotify() {
    if (busy_ == 1 && purgePending_) {
      Node** link = &head_;
      while (*link != nullptr) {
        if ((*link)->removed) {
          Node* gone = *link;
          *link = gone->next;
          delete gone;
        } else {
          link = &(*link)->next;
        }
      }
      purgePending_ = false;
    }
    if (busy_ > 0) --busy_;
    lock_.Unlock();
  }

  // Whether the listener is listed (and not marked removed).
  bool Contains(Listener* listener) {
    qd::os::CriticalSectionLock hold(lock_);
    for (Node* node = head_; node != nullptr; node = node->next)
      if (node->listener == listener && !node->removed) return true;
    return false;
  }
  bool Empty() {
    qd::os::CriticalSectionLock hold(lock_);
    for (Node* node = head_; node != nullptr; node = node->next)
      if (!node->removed) return false;
    return true;
  }

 private:
  // The one broadcast loop behind every form: holds the lock and the busy
  // count across the calls, so removals during it only mark their nodes.
  template <class Call>
  void Each(Call&& call) {
    lock_.Lock();
    ++busy_;
    // A listener that throws still ends the broadcast: the lock is left and
    // removed nodes are freed.
    struct End {
      ListenerList* list;
      ~End() { list->EndNotify(); }
    } end{this};
    for (Node* node = head_; node != nullptr; node = node->next) {
      if (!node->removed) call(node->listener);
    }
  }

  struct Node {
    Node* next;
    Listener* listener;
    bool removed;
  };

  qd::os::CriticalSection lock_;
  Node* head_ = nullptr;
  std::int32_t busy_ = 0;
  bool purgePending_ = false;
};

}  // namespace qd::ctrl
