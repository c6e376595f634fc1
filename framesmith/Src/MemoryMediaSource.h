#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBMessaging/ImmutableString.h"
#include "Stackroot/MediaInfo.h"
#include "Stackroot/VideoSource.h"
#include "Tapewell/BinaryData.h"
#include "Tapewell/Source.h"
#include "Tapewell/VideoFrame.h"
#include "yulmediatypes/OpenTime.h"

namespace QV::memory_media {

// The media layer's and the media foundation's ids of the two media types
// both stand for them.
inline bool IsVideoType(const yulcore::utility::Guid& type) {
  return type.Value() == YW::kMediaType_Video || type.Value() == JQ::kMediaType_Video;
}
inline bool IsAudioType(const yulcore::utility::Guid& type) {
  return type.Value() == YW::kMediaType_Audio || type.Value() == JQ::kMediaType_Audio;
}

// A medium's identity: its station's text, then `count` as a decimal number.
YW::BinaryData MakeIdentity(const KWB::ImmutableString& station, std::int32_t count);

// The picture facts a video source of a medium made in memory reports.
struct VideoFacts {
  YW::Rect bounds;
  yulmediatypes::PixelFormat pixelFormat{};
  yulmediatypes::PixelAspectRatio pixelAspectRatio{};
  yulmediatypes::FieldType fieldType{};
  yulmediatypes::AlphaChannel alphaChannel{};
  yulmediatypes::FrameRate frameRate = yulmediatypes::kFrameRate_Zero;
};

// The video source of a bitmap or push-pull medium: endless, one stream,
// every format question answered from `Facts`, every frame from `Fetch`.
class MemoryVideoSource : public YW::ISource, public JQ::Deprecated::IVideoSource {
 public:
  // KWBUnknown (one count for both faces).
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  // YW::ISource.
  yulmediatypes::TickTime GetDuration() override { return yulmediatypes::kTime_Max; }
  std::uint32_t GetSourceState() override { return 0; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetSourceObject() override {
    return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<YW::ISource*>(this));
  }
  yulmediatypes::FrameRate GetFrameRate() override { return Facts().frameRate; }

  // JQ::Deprecated::IVideoSource.
  JQ::FrameRect GetFrameBounds() override;
  std::int32_t GetPreferredFrameRectCount(const yulmediatypes::PixelFormat&) override { return 1; }
  JQ::FrameRect GetPreferredFrameRect(const yulmediatypes::PixelFormat&, std::int32_t) override {
    return GetFrameBounds();
  }
  yulmediatypes::PixelAspectRatio GetPixelAspectRatio() override { return Facts().pixelAspectRatio; }
  bool IsPixelAspectRatioGuessed() override { return false; }
  yulmediatypes::FieldType GetFieldType() override { return Facts().fieldType; }
  yulmediatypes::FieldType GetDisplayFieldType() override { return GetFieldType(); }
  bool IsFieldTypeGuessed() override { return false; }
  yulmediatypes::AlphaChannel GetAlphaKind() override { return Facts().alphaChannel; }
  bool IsAlphaInverted() override { return false; }
  bool IsAlphaKind3() override { return false; }
  std::uint32_t GetMatteColor() override { return 0; }
  bool IsAlphaGuessed() override { return false; }
  void GetStandardPixelFormats(std::vector<yulmediatypes::PixelFormat>& formats) override;
  void GetCustomPixelFormats(std::vector<yulmediatypes::PixelFormat>&) override {}
  bool IsStillSequence() override { return false; }
  std::uint32_t GetSubtype() override { return 0; }
  std::u16string GetSubtypeName() override { return {}; }
  bool CanDoContinuousTime() override { return false; }
  std::int32_t GetFrame(yulmediatypes::TickTime time, const YW::BinaryData& settings,
                        yulmediatypes::TickTime rangeStart, yulmediatypes::TickTime rangeEnd,
                        const KWB::InterfaceRef<YW::IVideoFrame>& destination,
                        yulmediatypes::RenderQuality quality, std::int32_t field, bool deinterlace,
                        bool opaqueAlpha, bool invertAlpha, bool removePulldown, double speed) override;
  bool GetFlag25() override { return false; }
  std::int32_t GetFrameEx(yulmediatypes::TickTime time, const YW::BinaryData& settings,
                          yulmediatypes::TickTime rangeStart, yulmediatypes::TickTime rangeEnd,
                          const KWB::InterfaceRef<YW::IVideoFrame>& destination,
                          yulmediatypes::RenderQuality quality, std::int32_t field, bool deinterlace,
                          bool opaqueAlpha, bool invertAlpha, bool removePulldown, double speed,
                          const std::array<std::int32_t, 9>&, const std::array<std::int32_t, 4>&) override {
    return GetFrame(time, settings, rangeStart, rangeEnd, destination, quality, field, deinterlace,
                    opaqueAlpha, invertAlpha, removePulldown, speed);
  }
  // The frame direct, as the medium hands it out.
  std::int32_t GetCachedFrame(yulmediatypes::TickTime time, const JQ::FrameFormat&, const YW::BinaryData&,
                              KWB::InterfaceRef<YW::IVideoFrame>& frame) override {
    return Fetch(time, frame);
  }
  bool WillDeinterlace() override { return false; }
  std::int32_t HasPulldown() override { return 0; }
  yulmediatypes::PulldownCadence GetPulldownCadence() override {
    return yulmediatypes::kPulldownCadence_None;
  }
  yulmediatypes::TickTime GetStartTime() override { return 0; }
  bool GetDirectSourceVideo(std::int32_t) override { return true; }
  // Every field of `format` from the source's facts, render quality 4.
  std::int32_t NegotiateFrameFormat(JQ::FrameFormat& format) override;
  yulcore::utility::Guid GetFrameIdentifier(yulmediatypes::TickTime, const JQ::FrameFormat&,
                                            const YW::BinaryData&) override {
    return GetSourceID();
  }

  // The frame direct (the time is the medium's to read or not).
  std::int32_t GetFrameDirect(yulmediatypes::TickTime time, KWB::InterfaceRef<YW::IVideoFrame>& frame) {
    return Fetch(time, frame);
  }
  // An asynchronous request: the completion is released, and -1 says none
  // is made.
  std::int32_t RequestFrameAsync(KWB::InterfaceRef<KWB::KWBUnknown> completion) {
    completion.Reset();
    return -1;
  }
  virtual yulcore::utility::Guid GetSourceID() = 0;

 protected:
  MemoryVideoSource() = default;
  virtual VideoFacts Facts() = 0;
  virtual std::int32_t Fetch(yulmediatypes::TickTime time, KWB::InterfaceRef<YW::IVideoFrame>& frame) = 0;
  // Further faces of a derived source; null for none.
  virtual void* QueryMore(const com::GUID&) { return nullptr; }

 private:
  std::atomic<std::int32_t> references_{0};
};

// The media-information face of a medium made in memory: its station (a
// unique one, disposed with the medium), its name, one stream group, and the
// constant answers of a medium with no file and no importer.
class MemoryMediaInfo : public JQ::Deprecated::IMediaInfo {
 public:
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override;

  std::int32_t GetStreamCount(const yulcore::utility::Guid& mediaType) override {
    return HasMediaType(mediaType) ? 1 : 0;
  }
  KWB::InterfaceRef<KWB::KWBUnknown> GetStream(const yulcore::utility::Guid& mediaType,
                                               std::int32_t index) override;
  std::int32_t GetStreamFileCount() override { return 0; }
  void GetStreamIndices(std::int32_t, std::int32_t*, std::int32_t*) override {}
  yulcore::utility::Guid GetImplementationID() override { return {}; }
  std::u16string GetMediaPath() override { return {}; }
  std::u16string GetFilePath(std::int32_t) override { return {}; }
  KWB::ImmutableString GetStation() override { return station_; }
  YW::BinaryData GetSourceKey() override {
    YW::BinaryData identity;
    GetIdentity(identity);
    return identity;
  }
  std::int32_t GetSource(const yulcore::utility::Guid& mediaType, std::int32_t index, const YW::BinaryData&,
                         const yulmediatypes::FrameRate&, const std::u16string&,
                         KWB::InterfaceRef<KWB::KWBUnknown>& source) override {
    return CreateSource(mediaType, index, 0, 0, 0, source);
  }
  std::int32_t GetMediaInfoReference(KWB::InterfaceRef<IMediaInfo>& self) override {
    self = KWB::InterfaceRef<IMediaInfo>(this);
    return 0;
  }
  bool HasSetup() override { return false; }
  bool CanValidatePrefs() override { return false; }
  bool CanSetupOnDblClick() override { return false; }
  std::int32_t CreateNewFileForSequence(const YW::BinaryData&, JQ::DependencyMap&, std::int32_t,
                                        const KWB::InterfaceRef<JQ::ISequence>&, yulmediatypes::TickTime,
                                        std::int32_t, std::u16string*) override {
    return static_cast<std::int32_t>(0xA00F0001u);
  }
  bool IsPending() override { return false; }
  bool IsValid() override { return true; }
  void CopyRecordData(const void*, YW::BinaryData&) override {}
  YW::BinaryData GetStreamSourceKey() override { return GetSourceKey(); }
  std::u16string GetFileDescription(std::int32_t) override { return {}; }
  std::int32_t GetStreamGroupCount() override { return 1; }

  void GetStreamGroupInfo(std::int32_t group, std::int32_t* first, std::int32_t* second) override;
  std::u16string GetName() override { return name_; }
  std::u16string GetStreamGroupName(std::int32_t group) override;

 protected:
  explicit MemoryMediaInfo(std::u16string name);
  ~MemoryMediaInfo() override;
  // The media information under its two ids, `pushFace` (the owner's face)
  // under the push id; a reference added.
  std::int32_t AnswerQuery(const com::GUID& iid, void** object, KWB::KWBUnknown* pushFace);
  const KWB::ImmutableString& Station() const { return station_; }
  const std::u16string& Name() const { return name_; }

 private:
  std::atomic<std::int32_t> references_{0};
  KWB::ImmutableString station_;
  std::u16string name_;
};

// The contract check of these media, naming `source`.
void Require(bool holds, const char* expression, const char* source, int line);

// What a source's frame fetch answers for a fetch that succeeded without a
// frame: there is nothing to copy.
inline constexpr std::int32_t kResult_NoFrame = -1;

}  // namespace QV::memory_media
