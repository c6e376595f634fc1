#pragma once

#include <atomic>
#include <boost/function.hpp>
#include <cstdint>
#include <vector>

#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "KWBFoundation/ObjectPtr.h"
#include "MediaProperty.h"
#include "Soundmill/BufferedAudioSource.h"
#include "Tapewell/AudioTypes.h"
#include "Tapewell/VideoFrame.h"
#include "com/Guid.h"
#include "yulcore/Guid.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/TickTime.h"

namespace ingesthub {

// {33CC5875-7EC3-4D5E-B15C-C92BC450F9AE}
inline constexpr com::GUID kIID_IMediaSource{
    0x33CC5875, 0x7EC3, 0x4D5E, {0xB1, 0x5C, 0xC9, 0x2B, 0xC4, 0x50, 0xF9, 0xAE}};
// {8783C98C-ACE0-41BA-A863-92E54B3FC9AA}
inline constexpr com::GUID kIID_IAudioMediaSource{
    0x8783C98C, 0xACE0, 0x41BA, {0xA8, 0x63, 0x92, 0xE5, 0x4B, 0x3F, 0xC9, 0xAA}};
// {1111581D-01DE-460E-99EA-BCA8AC16455D}
inline constexpr com::GUID kIID_IVideoMediaSource{
    0x1111581D, 0x01DE, 0x460E, {0x99, 0xEA, 0xBC, 0xA8, 0xAC, 0x16, 0x45, 0x5D}};
// {07B2B20F-E1F6-4573-9214-9749F3AB00B9}: an audio source itself (also a
// buffered one).
inline constexpr com::GUID kIID_AudioMediaSource{
    0x07B2B20F, 0xE1F6, 0x4573, {0x92, 0x14, 0x97, 0x49, 0xF3, 0xAB, 0x00, 0xB9}};
// {0802AAA2-CED0-4145-B995-EEC6255E2670}
inline constexpr com::GUID kIID_VideoMediaSource{
    0x0802AAA2, 0xCED0, 0x4145, {0xB9, 0x95, 0xEE, 0xC6, 0x25, 0x5E, 0x26, 0x70}};
// {F9CF51B0-3973-49CA-AC12-2A78B49C8DA4}
inline constexpr com::GUID kIID_IMediaSourceProperties{
    0xF9CF51B0, 0x3973, 0x49CA, {0xAC, 0x12, 0x2A, 0x78, 0xB4, 0x9C, 0x8D, 0xA4}};
// {BB9DC196-68AC-4CAA-9C24-955F25BBF73A}
inline constexpr com::GUID kIID_IAudioMediaSourceProperties{
    0xBB9DC196, 0x68AC, 0x4CAA, {0x9C, 0x24, 0x95, 0x5F, 0x25, 0xBB, 0xF7, 0x3A}};
// {AB8C2355-4556-498B-ACC6-DC49F3FA0C85}
inline constexpr com::GUID kIID_AudioMediaSourceProperties{
    0xAB8C2355, 0x4556, 0x498B, {0xAC, 0xC6, 0xDC, 0x49, 0xF3, 0xFA, 0x0C, 0x85}};
// {E302C38E-EFB0-4F7F-8EF1-13EF5B0B19A9}
inline constexpr com::GUID kIID_IVideoMediaSourceProperties{
    0xE302C38E, 0xEFB0, 0x4F7F, {0x8E, 0xF1, 0x13, 0xEF, 0x5B, 0x0B, 0x19, 0xA9}};
// {D976D2A7-E987-4BDF-B307-9C66B9595515}
inline constexpr com::GUID kIID_VideoMediaSourceProperties{
    0xD976D2A7, 0xE987, 0x4BDF, {0xB3, 0x07, 0x9C, 0x66, 0xB9, 0x59, 0x55, 0x15}};

// The most channels a plug-in's audio format may list; a larger count is not
// believed and its channel codes are never read.
inline constexpr std::uint32_t kMaxMediaSourceChannels = 256;

// Channels of a media-layer channel type: mono 1, stereo 2, 5.1 6, type 3
// (sixteen channels) 16, anything else 0.
INGESTHUB_API std::uint32_t GetChannelCountForChannelType(YW::AudioChannelType channelType);

struct MediaFrameSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const MediaFrameSize&, const MediaFrameSize&) = default;
};

// A time as value / scale seconds.
struct MediaRationalTime {
  std::int64_t value = 0;
  std::int64_t scale = 1;
};

// What a source or a stream knows about its timing.
class IMediaSourceProperties : public KWB::KWBUnknown {
 public:
  virtual MediaProperty<yulmediatypes::TickTime> GetDuration() = 0;
  virtual MediaProperty<std::int64_t> GetFrameCount() = 0;
  virtual MediaProperty<yulmediatypes::FrameRate> GetFrameRate() = 0;
};

class IAudioMediaSourceProperties : public KWB::KWBUnknown {
 public:
  virtual MediaProperty<YW::AudioSampleType> GetSampleType() = 0;
  // The number of channel codes with the layout's state and flag; only
  // meaningful while the flag is true.
  virtual MediaProperty<std::uint32_t> GetChannelCount() = 0;
  virtual MediaProperty<std::vector<std::uint32_t>> GetChannelLayout() = 0;
  virtual MediaProperty<std::int32_t> GetSampleRepresentation() = 0;
};

class IVideoMediaSourceProperties : public KWB::KWBUnknown {
 public:
  virtual MediaProperty<MediaFrameSize> GetFrameSize() = 0;
  virtual MediaProperty<MediaFrameSize> GetSecondFrameSize() = 0;
  virtual MediaProperty<yulmediatypes::PixelAspectRatio> GetPixelAspectRatio() = 0;
  virtual MediaProperty<std::int32_t> GetAlphaTypeCode() = 0;
  virtual MediaProperty<std::int32_t> GetFieldTypeCode() = 0;
};

// The timing members both property classes share, filled from the plug-in's
// 44-byte timing record (little-endian, packed): has time base (32),
// denominator (64), numerator (64; numerator / denominator seconds a frame),
// has ticks duration (32), duration in ticks (64), has frame count (32),
// frame count (64).
class INGESTHUB_API MediaSourceTiming {
 public:
  static constexpr std::size_t kRecordSize = 44;

  // A time base that is not a positive span (zero or negative, or too short
  // for one tick) leaves the rate, and a duration that would come from it,
  // Unavailable.
  void Set(const std::uint8_t* record);

  MediaProperty<yulmediatypes::TickTime> duration;
  MediaProperty<std::int64_t> frameCount;
  MediaProperty<yulmediatypes::FrameRate> frameRate{yulmediatypes::kFrameRate_Zero, MediaPropertyState::Unset,
                                                    false};
};

// What the two property classes share: the count and the timing members.
template <class Second>
class MediaSourcePropertiesBase : public IMediaSourceProperties, public Second {
 public:
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }

  MediaProperty<yulmediatypes::TickTime> GetDuration() override { return timing_.duration; }
  MediaProperty<std::int64_t> GetFrameCount() override { return timing_.frameCount; }
  MediaProperty<yulmediatypes::FrameRate> GetFrameRate() override { return timing_.frameRate; }

 protected:
  ~MediaSourcePropertiesBase() override = default;

  std::atomic<std::int32_t> references_{0};
  MediaSourceTiming timing_;
};

class INGESTHUB_API AudioMediaSourceProperties final
    : public MediaSourcePropertiesBase<IAudioMediaSourceProperties> {
 public:
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;
  MediaProperty<YW::AudioSampleType> GetSampleType() override { return sampleType_; }
  MediaProperty<std::uint32_t> GetChannelCount() override;
  MediaProperty<std::vector<std::uint32_t>> GetChannelLayout() override { return channelLayout_; }
  MediaProperty<std::int32_t> GetSampleRepresentation() override { return sampleRepresentation_; }

  KWB::InterfaceRef<AudioMediaSourceProperties> GetSelfReference();

  // The plug-in's audio format block: its header and 16 channel codes.
  static constexpr std::size_t kAudioFormatRecordSize = 80;

  // Fills every member from the timing record and the audio format record of
  // `formatSize` bytes: sample type (32, the plug-in kit's code), sample
  // representation (32; 1, 2 or 3, anything else keeps the member as it
  // was), channel count (32 unsigned), has layout (32), then one 32-bit code
  // per channel. A layout whose codes do not fit the record is Unavailable,
  // never read past it. Always 0.
  std::int32_t SetFromSDKInfo(const std::uint8_t* timing, const std::uint8_t* audioFormat,
                              std::size_t formatSize = kAudioFormatRecordSize);

 private:
  ~AudioMediaSourceProperties() override = default;

  MediaProperty<YW::AudioSampleType> sampleType_{YW::kAudioSampleType_Unknown, MediaPropertyState::Unset,
                                                 false};
  MediaProperty<std::vector<std::uint32_t>> channelLayout_;
  MediaProperty<std::int32_t> sampleRepresentation_;
};

class INGESTHUB_API VideoMediaSourceProperties final
    : public MediaSourcePropertiesBase<IVideoMediaSourceProperties> {
 public:
  static constexpr std::size_t kPictureRecordSize = 52;

  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;
  MediaProperty<MediaFrameSize> GetFrameSize() override { return frameSize_; }
  MediaProperty<MediaFrameSize> GetSecondFrameSize() override { return secondFrameSize_; }
  MediaProperty<yulmediatypes::PixelAspectRatio> GetPixelAspectRatio() override { return pixelAspectRatio_; }
  MediaProperty<std::int32_t> GetAlphaTypeCode() override { return alphaType_; }
  MediaProperty<std::int32_t> GetFieldTypeCode() override { return fieldType_; }

  KWB::InterfaceRef<VideoMediaSourceProperties> GetSelfReference();

  // Fills every member from the timing record and the 52-byte picture
  // record: has size, width, height; has second size, width, height; has
  // aspect, numerator, denominator; has alpha type, alpha type; has field
  // type, field type (all 32-bit). Always 0.
  std::int32_t SetFromSDKInfo(const std::uint8_t* timing, const std::uint8_t* picture);

 private:
  ~VideoMediaSourceProperties() override = default;

  MediaProperty<MediaFrameSize> frameSize_;
  MediaProperty<MediaFrameSize> secondFrameSize_;
  MediaProperty<yulmediatypes::PixelAspectRatio> pixelAspectRatio_;
  MediaProperty<std::int32_t> alphaType_;
  MediaProperty<std::int32_t> fieldType_;
};

class IMediaSource : public KWB::KWBUnknown {
 public:
  virtual com::GUID GetMediaType() = 0;
  virtual MediaProperty<std::int32_t> GetReservedValue1() = 0;
  virtual MediaProperty<std::int32_t> GetReservedValue2() = 0;
  // The source's properties object; query it for the properties interfaces.
  virtual KWB::InterfaceRef<KWB::KWBUnknown> GetProperties() = 0;
  // The owning stream's properties; NullInterfaceException without a stream.
  virtual KWB::InterfaceRef<KWB::KWBUnknown> GetStreamProperties() = 0;
};

class IAudioMediaSource : public KWB::KWBUnknown {
 public:
  // The samples of one read: one vector per channel, all of one length, and
  // a pointer to the first sample of each (the form audio buffers take).
  struct AudioArray {
    std::vector<std::vector<float>> channels;
    std::vector<float*> channelPointers;
  };
  using AudioReadHandler = boost::function<void(std::int64_t operationID, KWB::ObjectPtr<AudioArray> samples,
                                                yulcore::utility::Guid contentID, std::int32_t result)>;

  virtual std::int32_t GetAudioID(yulmediatypes::TickTime position, std::int32_t frameCount,
                                  yulcore::utility::Guid* contentID) = 0;
  // Starts a read; `handler` runs once, later, on the plug-in's completion.
  // A null `expectedID` accepts any content.
  virtual std::int32_t ReadAudio(yulmediatypes::TickTime position, std::int32_t frameCount,
                                 AudioReadHandler handler, const yulcore::utility::Guid& expectedID,
                                 std::int64_t* operationID) = 0;
  // 0xA00704B1 for an id that is not pending.
  virtual std::int32_t CancelRead(std::int64_t operationID) = 0;
  // A block cache over this source; empty when the source has no
  // properties to size it by.
  virtual KWB::InterfaceRef<KZ::IBufferedAudioSource> CreateBufferedSource() = 0;
};

class IVideoMediaSource : public KWB::KWBUnknown {
 public:
  using FrameReadHandler =
      boost::function<void(std::int64_t operationID, KWB::InterfaceRef<YW::IVideoFrame> frame,
                           yulcore::utility::Guid contentID, std::int32_t result)>;

  virtual std::int32_t GetFrameID(MediaRationalTime position, MediaFrameSize size,
                                  yulmediatypes::PixelAspectRatio aspect,
                                  yulcore::utility::Guid* contentID) = 0;
  virtual std::int32_t ReadFrame(MediaRationalTime position, MediaFrameSize size,
                                 yulmediatypes::PixelAspectRatio aspect, FrameReadHandler handler,
                                 const yulcore::utility::Guid& expectedID, std::int64_t* operationID) = 0;
  virtual std::int32_t CancelRead(std::int64_t operationID) = 0;
};

// The plug-in host's object for one source of a stream, which does the
// reading: the source faces below forward to it. It lives while its stream
// does; the faces keep the stream alive.
class IMediaSDKSource {
 public:
  virtual KWB::InterfaceRef<KWB::KWBUnknown> GetProperties() = 0;

  virtual std::int32_t GetAudioID(yulmediatypes::TickTime position, std::int32_t frameCount,
                                  yulcore::utility::Guid* contentID) = 0;
  virtual std::int32_t ReadAudio(yulmediatypes::TickTime position, std::int32_t frameCount,
                                 IAudioMediaSource::AudioReadHandler handler,
                                 const yulcore::utility::Guid& expectedID, std::int64_t* operationID) = 0;
  virtual std::int32_t CancelAudioRead(std::int64_t operationID) = 0;

  virtual std::int32_t GetFrameID(MediaRationalTime position, MediaFrameSize size,
                                  yulmediatypes::PixelAspectRatio aspect,
                                  yulcore::utility::Guid* contentID) = 0;
  virtual std::int32_t ReadFrame(MediaRationalTime position, MediaFrameSize size,
                                 yulmediatypes::PixelAspectRatio aspect,
                                 IVideoMediaSource::FrameReadHandler handler,
                                 const yulcore::utility::Guid& expectedID, std::int64_t* operationID) = 0;
  virtual std::int32_t CancelFrameRead(std::int64_t operationID) = 0;

 protected:
  ~IMediaSDKSource() = default;
};

// What a source needs of its owning stream: the stream's properties.
class IMediaSourceOwner : public KWB::KWBUnknown {
 public:
  virtual KWB::InterfaceRef<KWB::KWBUnknown> GetProperties() = 0;
};

// The binding of a source face to the host's source object and its stream.
class INGESTHUB_API MediaSourceBinding {
 public:
  // Stores the host's source object and the owning stream (a previous stream
  // reference is released). Always 0.
  std::int32_t SetSource(IMediaSDKSource* source, const KWB::InterfaceRef<IMediaSourceOwner>& stream);

 protected:
  IMediaSDKSource& Source() const;
  KWB::InterfaceRef<KWB::KWBUnknown> StreamProperties() const;

  std::atomic<std::int32_t> references_{0};
  IMediaSDKSource* source_ = nullptr;
  KWB::InterfaceRef<IMediaSourceOwner> stream_;
  MediaProperty<std::int32_t> reserved1_;
  MediaProperty<std::int32_t> reserved2_;
};

// The common part of the two public source faces over their second
// interface: the count and the operations of IMediaSource but the media type.
template <class Second>
class MediaSourceFace : public IMediaSource, public Second, public MediaSourceBinding {
 public:
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }

  MediaProperty<std::int32_t> GetReservedValue1() override { return reserved1_; }
  MediaProperty<std::int32_t> GetReservedValue2() override { return reserved2_; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetProperties() override { return Source().GetProperties(); }
  KWB::InterfaceRef<KWB::KWBUnknown> GetStreamProperties() override { return StreamProperties(); }

 protected:
  ~MediaSourceFace() override = default;
};

class INGESTHUB_API AudioMediaSource final : public MediaSourceFace<IAudioMediaSource> {
 public:
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;
  com::GUID GetMediaType() override;

  std::int32_t GetAudioID(yulmediatypes::TickTime position, std::int32_t frameCount,
                          yulcore::utility::Guid* contentID) override;
  std::int32_t ReadAudio(yulmediatypes::TickTime position, std::int32_t frameCount, AudioReadHandler handler,
                         const yulcore::utility::Guid& expectedID, std::int64_t* operationID) override;
  std::int32_t CancelRead(std::int64_t operationID) override;
  KWB::InterfaceRef<KZ::IBufferedAudioSource> CreateBufferedSource() override;

  KWB::InterfaceRef<IAudioMediaSource> GetSelfReference();

 private:
  ~AudioMediaSource() override = default;
};

class INGESTHUB_API VideoMediaSource final : public MediaSourceFace<IVideoMediaSource> {
 public:
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;
  com::GUID GetMediaType() override;

  std::int32_t GetFrameID(MediaRationalTime position, MediaFrameSize size,
                          yulmediatypes::PixelAspectRatio aspect, yulcore::utility::Guid* contentID) override;
  std::int32_t ReadFrame(MediaRationalTime position, MediaFrameSize size,
                         yulmediatypes::PixelAspectRatio aspect, FrameReadHandler handler,
                         const yulcore::utility::Guid& expectedID, std::int64_t* operationID) override;
  std::int32_t CancelRead(std::int64_t operationID) override;

  KWB::InterfaceRef<IVideoMediaSource> GetSelfReference();

 private:
  ~VideoMediaSource() override = default;
};

}  // namespace ingesthub
