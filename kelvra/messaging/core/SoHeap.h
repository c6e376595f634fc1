#pragma once

namespace ZqObjects {

// Base of the messaging library's heap objects: every one of them is deleted
// through this virtual destructor, whoever holds it last.
class SoHeap {
 public:
  SoHeap() = default;
  SoHeap(const SoHeap&) = default;
  SoHeap& operator=(const SoHeap&) = default;
  virtual ~SoHeap() = default;
};

}  // namespace ZqObjects
