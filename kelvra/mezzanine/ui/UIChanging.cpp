/*
 * Keeps the users with running values in a doubly linked list and takes a user out when its last
 * value finishes. A value's Unregister lowers its user's count, and the count reaching zero leads
 * to RemoveUser.
 */
#include "mezzanine/ui/UIChanging.h"

namespace qd::ui {

void ChangeUser::ReleaseValue() {
  if (registeredValues == 0) return;
  if (--registeredValues == 0 && list) list->RemoveUser(this);
}

void ChangeList::AddUser(ChangeUser* user) {
  qd::os::CriticalSectionLock l(lock);
  if (user->list == this) return;
  user->list = this;
  user->previous = tail;
  user->next = nullptr;
  if (tail)
    tail->next = user;
  else
    head = user;
  tail = user;
  ++count;
}

void ChangeList::RemoveUser(ChangeUser* user) {
  qd::os::CriticalSectionLock l(lock);
  if (user->list != this) return;
  // Moving the cursor first lets a walk survive the removal, since the user's links are cleared
  // below.
  if (walking && cursor == user) cursor = user->next;
  if (user->previous)
    user->previous->next = user->next;
  else
    head = user->next;
  if (user->next)
    user->next->previous = user->previous;
  else
    tail = user->previous;
  user->next = user->previous = nullptr;
  user->list = nullptr;
  if (count) --count;
}

UIChangingBase::~UIChangingBase() {
  if (stepsLeft != 0) Unregister();
}

void UIChangingBase::Unregister() {
  if (changeUser && registered) {
    registered = false;
    changeUser->ReleaseValue();
  }
}

}  // namespace qd::ui
