#pragma once

#include <atomic>
#include <cstdint>

#include "KWBFoundation/KWBUnknown.h"

// Counting and interface lookup for the test objects of counted interfaces
// (this folder's and the render graph's tests'): the class gives
// `void* Face(const com::GUID&)`, the object for an id or null.
#define JQ_TESTING_COUNTED                                                    \
  std::int32_t AddRef() override { return ++references_; }                    \
  std::int32_t Release() override {                                           \
    const std::int32_t left = --references_;                                  \
    if (left == 0) delete this;                                               \
    return left;                                                              \
  }                                                                           \
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override { \
    *object = Face(iid);                                                      \
    if (*object == nullptr) return KWB::kResult_NoInterface;                  \
    AddRef();                                                                 \
    return 0;                                                                 \
  }                                                                           \
                                                                              \
 private:                                                                     \
  std::atomic<std::int32_t> references_{0};                                   \
                                                                              \
 public:
