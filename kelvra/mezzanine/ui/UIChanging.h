#pragma once

#include <cstdint>

#include "framework/os/CriticalSection.h"

namespace qd::ui {

class ChangeList;

// An object whose animated values its change list ticks; it stays in the list
// while any of its values is running.
class ChangeUser {
 public:
  virtual ~ChangeUser() = default;
  // One registered value fewer; at none the user leaves its change list.
  void ReleaseValue();

  std::uint32_t registeredValues = 0;
  ChangeUser* next = nullptr;
  ChangeUser* previous = nullptr;
  ChangeList* list = nullptr;
};

// The users with running values, walked by the ticking code.
class ChangeList {
 public:
  // Appends a user (the owners of animated values add them).
  void AddUser(ChangeUser* user);
  // Unlinks the user; a walk standing on it moves on to its next.
  void RemoveUser(ChangeUser* user);

  qd::os::CriticalSection lock;
  ChangeUser* head = nullptr;
  ChangeUser* tail = nullptr;
  ChangeUser* cursor = nullptr;  // the user a walk in progress stands on
  bool walking = false;
  std::uint32_t count = 0;
};

// A value stepping towards a target over a number of ticks.
class UIChangingBase {
 public:
  virtual ~UIChangingBase();
  // Leaves the user's tick list when registered.
  void Unregister();

  std::uint32_t stepsLeft = 0;
  ChangeUser* changeUser = nullptr;
  bool registered = false;
};

template <class T>
class UIChanging : public UIChangingBase {
 public:
  // Starts towards `target` in `steps` ticks, registered with `user`.
  void Start(T to, std::uint32_t steps, ChangeUser* user) {
    target = to;
    if (steps == 0) {
      value = to;
      Unregister();
      stepsLeft = 0;
      return;
    }
    step = (to - value) / static_cast<T>(steps);
    stepsLeft = steps;
    if (!registered && user) {
      changeUser = user;
      registered = true;
      ++user->registeredValues;
    }
  }
  // One tick; the last sets the value exactly to the target and unregisters.
  void Tick() {
    if (stepsLeft == 0) return;
    if (--stepsLeft == 0) {
      value = target;
      Unregister();
    } else {
      value += step;
    }
  }

  T value{};
  T target{};
  T step{};
};

}  // namespace qd::ui
