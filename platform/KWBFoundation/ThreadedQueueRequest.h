#pragma once

#include <atomic>
#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBExport.h"
#include "KWBFoundation/KWBUnknown.h"

namespace KWB {

// {793307D6-FE55-4055-B134-3AAFB14D0A74}
inline constexpr com::GUID kIID_IThreadedQueueRequest{
    0x793307D6, 0xFE55, 0x4055, {0xB1, 0x34, 0x3A, 0xAF, 0xB1, 0x4D, 0x0A, 0x74}};

// A piece of work for a ThreadedWorkQueue: the queue holds a reference while
// the request waits and runs Execute on its thread.
class KWB_API IThreadedQueueRequest : public KWBUnknown {
 public:
  virtual void Execute() = 0;
  // A new counted reference to the request itself.
  virtual InterfaceRef<IThreadedQueueRequest> GetSelfReference() = 0;
};

// The common part of concrete requests: an interlocked count that starts at
// 0, and QueryInterface for the request interface, its base and whatever
// AnswersInterface adds.
class KWB_API ThreadedQueueRequest : public IThreadedQueueRequest {
 public:
  std::int32_t AddRef() override { return count_.fetch_add(1) + 1; }
  std::int32_t Release() override {
    const std::int32_t left = count_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;
  InterfaceRef<IThreadedQueueRequest> GetSelfReference() override {
    return InterfaceRef<IThreadedQueueRequest>(this);
  }

 protected:
  // A further interface id the concrete request answers with itself.
  virtual bool AnswersInterface(const com::GUID& iid) const {
    (void)iid;
    return false;
  }

 private:
  std::atomic<std::int32_t> count_{0};
};

}  // namespace KWB
