#pragma once

#include <memory>

#include "PlaystageExport.h"

namespace QV {

// A request to a player, queued on the work queue and run on its thread.
// A newer call may cancel queued calls it makes pointless (Supersede); a
// cancelled call still runs when its turn comes, and does nothing.
class PLAYSTAGE_API DeferredCallBase {
 public:
  DeferredCallBase();
  virtual ~DeferredCallBase();
  virtual void Execute() = 0;
  // Asked of a queued call with the newly queued one.
  virtual bool IsSameCall(const DeferredCallBase& other) const = 0;
  // Asked of the newly queued call with a queued one: cancels it.
  virtual void Supersede(DeferredCallBase& other);

  bool IsCancelled() const;

 protected:
  bool cancelled_ = false;
};

// Deferred calls are shared between the queue and whoever built them.
using DeferredCallRef = std::shared_ptr<DeferredCallBase>;

// Runs nothing; the idle call a deactivated player leaves on the queue.
class PLAYSTAGE_API NullDeferredCall : public DeferredCallBase {
 public:
  void Execute() override;
  bool IsSameCall(const DeferredCallBase& other) const override;
};

}  // namespace QV
