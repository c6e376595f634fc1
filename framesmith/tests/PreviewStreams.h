#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "Stackroot/PreviewMedia.h"
#include "Stackroot/testing/TestingCounted.h"
#include "yulmediatypes/TickTime.h"

namespace framesmith_test {

// A preview file's video stream `length` long; of `media` when one is
// given.
class PreviewStream : public JQ::IPreviewStream, public JQ::IPreviewStreamLength {
 public:
  explicit PreviewStream(yulmediatypes::TickTime length, KWB::InterfaceRef<JQ::Deprecated::IMedia> media = {})
      : length_(length), media_(std::move(media)) {}
  JQ_TESTING_COUNTED
  void* Face(const com::GUID& iid) {
    // Both bases are interfaces of their own, so the pointer must be cast to the right one before
    // it becomes void*. The unknown interface is answered through the same base each time, which
    // keeps the object's identity stable.
    if (iid == JQ::kIID_IPreviewStream || iid == KWB::kIID_KWBUnknown)
      return static_cast<JQ::IPreviewStream*>(this);
    if (iid == JQ::kIID_IPreviewStreamLength) return static_cast<JQ::IPreviewStreamLength*>(this);
    return nullptr;
  }
  std::int32_t GetPreviewNodeValue() const override { return 5; }
  std::int64_t GetPreviewStreamLength() const override { return length_; }
  KWB::InterfaceRef<JQ::Deprecated::IMedia> GetMedia() const override { return media_; }
  bool GetRemovePulldown() const override { return removePulldown; }
  bool removePulldown = false;

 private:
  yulmediatypes::TickTime length_;
  KWB::InterfaceRef<JQ::Deprecated::IMedia> media_;
};

}  // namespace framesmith_test
