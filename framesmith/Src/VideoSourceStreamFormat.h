#pragma once

#include <atomic>

#include "Stackroot/VideoSegmentNode.h"

namespace QV {

// The stream facts the render service reads of an imported clip, for a
// stream that offers only its frame reader: everything comes from the
// reader, the media's rate is the stream's own and the field order counts
// as read from the file.
class VideoSourceStreamFormat final : public JQ::IVideoStreamFormat {
 public:
  explicit VideoSourceStreamFormat(KWB::InterfaceRef<JQ::Deprecated::IVideoSource> source);

  std::int32_t AddRef() override { return ++mReferences; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  std::int32_t GetMediaKind() override { return 2; }
  yulmediatypes::FrameRate GetMediaFrameRate() override { return mSource->GetFrameRate(); }
  JQ::FrameRect GetMediaFrameRect() override { return mSource->GetFrameBounds(); }
  yulmediatypes::PixelAspectRatio GetMediaPixelAspectRatio() override {
    return mSource->GetPixelAspectRatio();
  }
  yulmediatypes::FieldType GetMediaFieldType() override { return mSource->GetFieldType(); }
  yulmediatypes::FrameRate GetStreamFrameRate() override { return mSource->GetFrameRate(); }
  bool StreamRateChangesSpeed() override { return false; }
  bool IsFieldOrderKnown() override { return !mSource->IsFieldTypeGuessed(); }
  bool IsMarkedProgressive() override {
    return mSource->GetFieldType() == yulmediatypes::kFieldType_Progressive;
  }
  KWB::InterfaceRef<JQ::Deprecated::IVideoSource> GetVideoSource() override { return mSource; }
  std::int32_t GetSourceKind() override;
  KWB::InterfaceRef<JQ::IVideoSegments> GetSegments() override { return {}; }

 private:
  ~VideoSourceStreamFormat() = default;
  KWB::InterfaceRef<JQ::Deprecated::IVideoSource> mSource;
  std::atomic<std::int32_t> mReferences{0};
};

}  // namespace QV
