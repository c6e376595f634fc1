#pragma once

#include <string>
#include <vector>

#include "framework/sync/Event.h"

namespace kelvra::mezzanine {

// What every media bin task carries: the file it is for and the events of
// those who wait for it, set when it is settled or taken off its queue.
struct BaseTask {
  std::u16string path;
  std::vector<kelvra::Event*> waiters;  // not owned

  void SetWaiters() {
    for (kelvra::Event* waiter : waiters) waiter->Set();
  }
};

}  // namespace kelvra::mezzanine
