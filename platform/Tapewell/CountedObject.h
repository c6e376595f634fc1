#pragma once

#include <atomic>
#include <cstdint>

#include "KWBFoundation/KWBUnknown.h"

namespace YW {

// The counting and lookup of an object with one face `Face` (a
// KWB::KWBUnknown answering `kIID`): made with no reference, deleted by the
// last release.
template <class Face, const com::GUID& kIID>
class CountedObject : public Face {
 public:
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid == kIID || iid == KWB::kIID_KWBUnknown) {
      *object = static_cast<Face*>(this);
      AddRef();
      return 0;
    }
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }

 private:
  std::atomic<std::int32_t> references_{0};
};

// Whether anybody but the one reference the caller knows of holds `object`
// (counted with AddRef and Release answering the new count).
template <class T>
bool HeldElsewhere(T* object) {
  object->AddRef();
  return object->Release() > 1;
}

}  // namespace YW
