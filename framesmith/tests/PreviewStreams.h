#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "Stackroot/PreviewMedia.h"
#include "yulmediatypes/TickTime.h"

namespace framesmith_test {

// A preview file's video stream `length` long; of `media` when one is
// given.
class PreviewStream : public JQ::IPreviewStream, public JQ::IPreviewStreamLength {
 public:
  explicit PreviewStream(yulmediatypes::TickTime length, KWB::InterfaceRef<JQ::Deprecated::IMedia> media = {})
      : length_(length), media_(std::move(media)) {}
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    *object = nullptr;
    if (iid == JQ::kIID_IPreviewStream || iid == KWB::kIID_KWBUnknown)
      *object = static_cast<JQ::IPreviewStream*>(this);
    else if (iid == JQ::kIID_IPreviewStreamLength)
      *object = static_cast<JQ::IPreviewStreamLength*>(this);
    if (*object == nullptr) return KWB::kResult_NoInterface;
    AddRef();
    return 0;
  }
  std::int32_t GetPreviewNodeValue() const override { return 5; }
  std::int64_t GetPreviewStreamLength() const override { return length_; }
  KWB::InterfaceRef<JQ::Deprecated::IMedia> GetMedia() const override { return media_; }
  bool GetRemovePulldown() const override { return removePulldown; }
  bool removePulldown = false;

 private:
  std::atomic<std::int32_t> references_{0};
  yulmediatypes::TickTime length_;
  KWB::InterfaceRef<JQ::Deprecated::IMedia> media_;
};

}  // namespace framesmith_test
