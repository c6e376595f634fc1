#pragma once

namespace YW {

// Asked now and then by long work whether to stop.
class IAbort {
 public:
  virtual ~IAbort() = default;
  virtual bool IsAborted() = 0;
};

}  // namespace YW
