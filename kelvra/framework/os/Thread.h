#pragma once

#include <cstdint>

#include "framework/property/RefCounted.h"

namespace qd::os {

// A framework thread. It is created suspended and runs its Runnable once
// started. The object holds two references at creation: the creator's, and
// one the running thread drops when its work returns, so the creator may
// release its reference while the thread still runs.
class Thread : public RefCounted {
 public:
  class Runnable {
   public:
    virtual ~Runnable() = default;
    virtual int Run() = 0;
  };

  // A new, suspended thread that will run `runnable` (not owned), or null
  // when memory runs out. The name is accepted for callers' readability.
  static Thread* Create(Runnable* runnable, const char* name);

  // Lets the suspended thread run; returns the previous suspend count (1 for
  // the first start, 0 afterwards), or -1 when the thread cannot be created.
  virtual std::int32_t Start() = 0;

  // True when the thread has NOT finished within the time (time-out or
  // failure), false when it has. 0xFFFFFFFF waits without limit.
  virtual bool Wait(std::uint32_t milliseconds) = 0;

  // Levels 0 (idle) to 6 (time critical); other levels are refused.
  virtual bool SetPriority(int level) = 0;

  // -1 allows every processor; any other value restricts the thread to
  // processor (value modulo 32). Returns the previous mask, 0 on failure.
  virtual std::uint32_t SetAffinity(int processor) = 0;

 protected:
  Thread() : RefCounted(1) {}
};

// The platform priority (-15 idle ... 15 time critical) a level maps to; 0 for
// a level outside 0 to 6.
int PlatformPriorityOfLevel(int level);

}  // namespace qd::os
