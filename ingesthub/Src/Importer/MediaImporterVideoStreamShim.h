/*
 * Answers the classic host's questions about a media-importer stream's pictures, partly from the
 * plug-in's properties and partly with fixed values. The getters defined out of line read the
 * interfaces that Init stored, while the inline ones return constants or forward to those getters.
 * Objects come from Create and end in Release; the private constructor and destructor keep callers
 * from making one on the stack or deleting it directly. Calls that would deliver a frame return
 * error codes, so callers have to check the result before using a frame.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "MediaDocuments.h"
#include "MediaSources.h"
#include "Stackroot/VideoSource.h"
#include "Tapewell/Source.h"

namespace QV {

// {A7C2D4E9-61B3-4F08-8D5A-3E9B0C7F1A24}
inline constexpr com::GUID kIID_MediaImporterVideoStreamShim{
    0xA7C2D4E9, 0x61B3, 0x4F08, {0x8D, 0x5A, 0x3E, 0x9B, 0x0C, 0x7F, 0x1A, 0x24}};

// A media-importer stream's pictures as a classic video source: it tells the
// format and names the frame of a time, and fetches no frames (every fetch
// fails).
class INGESTHUB_API MediaImporterVideoStreamShim final : public YW::ISource,
                                                         public JQ::Deprecated::IVideoSource,
                                                         public JQ::Deprecated::IAsyncVideoSource {
 public:
  // NullInterfaceException without a stream.
  static KWB::InterfaceRef<MediaImporterVideoStreamShim> Create(
      const KWB::InterfaceRef<ingesthub::IMediaStream>& stream);

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  // YW::ISource (GetFrameRate is the video source's)
  yulmediatypes::TickTime GetDuration() override;
  std::uint32_t GetSourceState() override;
  KWB::InterfaceRef<KWB::KWBUnknown> GetSourceObject() override;

  // JQ::Deprecated::IVideoSource
  yulmediatypes::FrameRate GetFrameRate() override;
  JQ::FrameRect GetFrameBounds() override;
  // There is one preferred rectangle, the full frame, for any pixel format, which is why
  // GetPreferredFrameRect ignores both of its arguments.
  std::int32_t GetPreferredFrameRectCount(const yulmediatypes::PixelFormat&) override { return 1; }
  JQ::FrameRect GetPreferredFrameRect(const yulmediatypes::PixelFormat&, std::int32_t) override {
    return GetFrameBounds();
  }
  yulmediatypes::PixelAspectRatio GetPixelAspectRatio() override;
  bool IsPixelAspectRatioGuessed() override;
  yulmediatypes::FieldType GetFieldType() override;
  // Display and stored field type are the same here, so a change to GetFieldType also changes this
  // answer and WillDeinterlace.
  yulmediatypes::FieldType GetDisplayFieldType() override { return GetFieldType(); }
  bool IsFieldTypeGuessed() override;
  yulmediatypes::AlphaChannel GetAlphaKind() override;
  // The plug-in's properties supply only the alpha kind and whether it was guessed; the other
  // alpha answers are fixed.
  bool IsAlphaInverted() override { return false; }
  bool IsAlphaKind3() override { return false; }
  std::uint32_t GetMatteColor() override { return 0; }
  bool IsAlphaGuessed() override;
  void GetStandardPixelFormats(std::vector<yulmediatypes::PixelFormat>& formats) override;
  // Leaves the list untouched, so formats gathered earlier by the caller stay in it.
  void GetCustomPixelFormats(std::vector<yulmediatypes::PixelFormat>&) override {}
  // Stays false for a single still as well; that case is told by GetSourceState returning 1.
  bool IsStillSequence() override { return false; }
  std::uint32_t GetSubtype() override { return 0; }
  std::u16string GetSubtypeName() override { return {}; }
  bool CanDoContinuousTime() override { return false; }
  std::int32_t GetFrame(yulmediatypes::TickTime, const YW::BinaryData&, yulmediatypes::TickTime,
                        yulmediatypes::TickTime, const KWB::InterfaceRef<YW::IVideoFrame>&,
                        yulmediatypes::RenderQuality, std::int32_t, bool, bool, bool, bool, double) override;
  bool GetFlag25() override { return false; }
  std::int32_t GetFrameEx(yulmediatypes::TickTime, const YW::BinaryData&, yulmediatypes::TickTime,
                          yulmediatypes::TickTime, const KWB::InterfaceRef<YW::IVideoFrame>&,
                          yulmediatypes::RenderQuality, std::int32_t, bool, bool, bool, bool, double,
                          const std::array<std::int32_t, 9>&, const std::array<std::int32_t, 4>&) override;
  // The frame reference is not written, so the caller's old value is still in it after the
  // failure.
  std::int32_t GetCachedFrame(yulmediatypes::TickTime, const JQ::FrameFormat&, const YW::BinaryData&,
                              KWB::InterfaceRef<YW::IVideoFrame>&) override {
    return static_cast<std::int32_t>(0xA0070077u);
  }
  // Field type 0 is the one value that answers false; any other type counts as having fields to
  // deinterlace.
  bool WillDeinterlace() override { return GetFieldType() != 0; }
  std::int32_t HasPulldown() override { return 0; }
  yulmediatypes::PulldownCadence GetPulldownCadence() override { return {}; }
  // Times run from 0, which matches GetDuration and GetFrameIdentifier, both of which count frames
  // from 0.
  yulmediatypes::TickTime GetStartTime() override { return 0; }
  bool GetDirectSourceVideo(std::int32_t) override { return false; }
  // Fails without changing the format passed in.
  std::int32_t NegotiateFrameFormat(JQ::FrameFormat&) override {
    return static_cast<std::int32_t>(0xA00F0001u);
  }
  // The frame id of `time` (held to the last frame; 0 for a still) at the
  // stream's frame size and aspect; empty when the plug-in names none.
  yulcore::utility::Guid GetFrameIdentifier(yulmediatypes::TickTime time, const JQ::FrameFormat& format,
                                            const YW::BinaryData& settings) override;

  // JQ::Deprecated::IAsyncVideoSource
  bool SupportsAsyncIO() override { return true; }
  // Fails at once and keeps neither the format nor the pointer.
  std::int32_t RequestFrameAsync(yulmediatypes::TickTime, const JQ::FrameFormat&, void*) override {
    return static_cast<std::int32_t>(0xA0070077u);
  }
  // No request is ever left pending by RequestFrameAsync, so there is nothing to cancel.
  void CancelFrameRequest(yulmediatypes::TickTime, const JQ::FrameFormat&, void*) override {}

 private:
  // Leaves the interface references null; the object is usable only after Init, which Create calls
  // before handing it out.
  MediaImporterVideoStreamShim() = default;
  ~MediaImporterVideoStreamShim() override = default;
  void Init(const KWB::InterfaceRef<ingesthub::IMediaStream>& stream);
  // Timing and Video are the checked way to timing_ and video_: they throw NullInterfaceException
  // for a null reference, so getters should not use the members directly.
  ingesthub::IMediaSourceProperties& Timing();
  ingesthub::IVideoMediaSourceProperties& Video();

  // Starts at 1 for the reference that Create adopts; starting at 0 would make the first Release
  // miss the zero test.
  std::atomic<std::int32_t> references_{1};
  // Holds the stream for as long as the shim lives, next to the interfaces obtained from it.
  KWB::InterfaceRef<ingesthub::IMediaStream> stream_;
  // Null when the stream's properties do not offer the interface; the same holds for video_.
  KWB::InterfaceRef<ingesthub::IMediaSourceProperties> timing_;
  KWB::InterfaceRef<ingesthub::IVideoMediaSourceProperties> video_;
  // May be null, and unlike the two above this is not an error: GetFrameIdentifier tests it and
  // returns an empty id.
  KWB::InterfaceRef<ingesthub::IVideoMediaSource> videoSource_;
};

}  // namespace QV
