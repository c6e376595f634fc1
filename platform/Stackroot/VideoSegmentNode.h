#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Stackroot/FrameFormat.h"
#include "Stackroot/Media.h"
#include "Stackroot/VideoSegments.h"
#include "Stackroot/VideoSource.h"
#include "yulmediatypes/FieldType.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/PixelAspectRatio.h"

namespace JQ {

// {7F8451CE-D092-458E-B29B-E4E3E88B0916}
inline constexpr com::GUID kIID_IVideoStreamFormat{
    0x7F8451CE, 0xD092, 0x458E, {0xB2, 0x9B, 0xE4, 0xE3, 0xE8, 0x8B, 0x09, 0x16}};

// What the render service reads of a clip's video stream: the facts of its
// media's frames, the source that delivers them and, when the stream shows a
// sequence, that sequence's segments. Values come from files and may be
// anything (zero sizes, zero rates).
class IVideoStreamFormat : public KWB::KWBUnknown {
 public:
  // 2 for media whose frames have a geometry of their own; other kinds
  // (generated pictures that fill any frame) answer something else.
  virtual std::int32_t GetMediaKind() = 0;
  virtual yulmediatypes::FrameRate GetMediaFrameRate() = 0;
  virtual FrameRect GetMediaFrameRect() = 0;
  virtual yulmediatypes::PixelAspectRatio GetMediaPixelAspectRatio() = 0;
  // kFieldType_Any: the order of whoever asks.
  virtual yulmediatypes::FieldType GetMediaFieldType() = 0;
  // The stream's own rate, and whether playing it at the media's rate
  // changes the speed the media runs at.
  virtual yulmediatypes::FrameRate GetStreamFrameRate() = 0;
  virtual bool StreamRateChangesSpeed() = 0;
  // The two facts the field test of frame interpolation reads: whether the
  // field order was read from the file, and whether the stream is marked
  // progressive.
  virtual bool IsFieldOrderKnown() = 0;
  virtual bool IsMarkedProgressive() = 0;
  virtual KWB::InterfaceRef<Deprecated::IVideoSource> GetVideoSource() = 0;
  // 1 for sources of kind 1 (generated pictures, titles), else 0.
  virtual std::int32_t GetSourceKind() = 0;
  // The segments of the sequence the stream shows; empty for media.
  virtual KWB::InterfaceRef<IVideoSegments> GetSegments() = 0;
  // How the media's alpha is to be read (2: premultiplied) and the matte
  // colour (0x00RRGGBB) premultiplied colour lies over: the source's own
  // unless the stream says otherwise.
  virtual yulmediatypes::AlphaChannel GetAlphaKind() {
    const KWB::InterfaceRef<Deprecated::IVideoSource> source = GetVideoSource();
    return source ? source->GetAlphaKind() : yulmediatypes::kAlphaChannel_None;
  }
  virtual std::uint32_t GetMatteColor() {
    const KWB::InterfaceRef<Deprecated::IVideoSource> source = GetVideoSource();
    return source ? source->GetMatteColor() : 0;
  }
};

// One segment of a sequence's video.
class VideoSegmentNode {
 public:
  virtual ~VideoSegmentNode() = default;
  // How much faster than its media the segment plays: media times are
  // segment times times this.
  virtual double GetSpeedFactor() const { return 1.0; }
};

// The picture options of a clip.
struct ImportedVideoSegmentOptions {
  bool scaleToFrameSize = false;
  bool reverseFieldDominance = false;
  bool lowSpeedDeinterlace = false;
  bool invertAlpha = false;
  bool ignoreAlpha = false;
  bool frameBlend = false;
  bool removePulldown = false;
  // 0 none; bit 0 interlace consecutive frames; 2 deinterlace; 3 flicker
  // removal.
  std::uint32_t fieldProcessing = 0;
};

// A segment that shows imported media, with the clip's picture options.
class ImportedVideoSegmentNode : public VideoSegmentNode {
 public:
  using Options = ImportedVideoSegmentOptions;

  ImportedVideoSegmentNode(KWB::InterfaceRef<Deprecated::IMedia> media,
                           KWB::InterfaceRef<IVideoStreamFormat> stream, Options options = {},
                           double speedFactor = 1.0)
      : media_(std::move(media)), stream_(std::move(stream)), options_(options), speedFactor_(speedFactor) {}

  const KWB::InterfaceRef<Deprecated::IMedia>& GetMedia() const { return media_; }
  const KWB::InterfaceRef<IVideoStreamFormat>& GetVideoStream() const { return stream_; }
  // The medium's information; empty without a medium or information.
  KWB::InterfaceRef<Deprecated::IMediaInfo> GetMediaInfo() const {
    return media_ ? media_->GetMediaInfo() : KWB::InterfaceRef<Deprecated::IMediaInfo>();
  }
  bool GetScaleToFrameSize() const { return options_.scaleToFrameSize; }
  bool GetReverseFieldDominance() const { return options_.reverseFieldDominance; }
  bool GetLowSpeedDeinterlace() const { return options_.lowSpeedDeinterlace; }
  bool GetInvertAlpha() const { return options_.invertAlpha; }
  bool GetIgnoreAlpha() const { return options_.ignoreAlpha; }
  bool GetFrameBlend() const { return options_.frameBlend; }
  bool GetRemovePulldown() const { return options_.removePulldown; }
  std::uint32_t GetFieldProcessing() const { return options_.fieldProcessing; }
  double GetSpeedFactor() const override { return speedFactor_; }

 private:
  KWB::InterfaceRef<Deprecated::IMedia> media_;
  KWB::InterfaceRef<IVideoStreamFormat> stream_;
  Options options_;
  double speedFactor_;
};

}  // namespace JQ
