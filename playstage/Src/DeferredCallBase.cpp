/*
 * Gives deferred calls a cancelled flag, which one call sets on another it supersedes, and a call
 * that does nothing and equals its own kind.
 */
#include "DeferredCallBase.h"

namespace QV {

DeferredCallBase::DeferredCallBase() = default;

DeferredCallBase::~DeferredCallBase() = default;

bool DeferredCallBase::IsCancelled() const { return cancelled_; }

void DeferredCallBase::Supersede(DeferredCallBase& other) { other.cancelled_ = true; }

void NullDeferredCall::Execute() {}

bool NullDeferredCall::IsSameCall(const DeferredCallBase& other) const {
  return dynamic_cast<const NullDeferredCall*>(&other) != nullptr;
}

}  // namespace QV
