#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Pictline/SharedVideoFrameCache.h"
#include "Pictline/VideoFrames.h"
#include "Stackroot/VideoSource.h"
#include "Stackroot/testing/TestingCounted.h"
#include "Tapewell/Source.h"

// A video stream for tests of the render graph's sources: the frames it was
// given (the pictures of a raw file ffmpeg made, say), at a rate and field
// order of its choosing, with its frame fetch and its drawing call, and a
// failure it can be told to give. It writes down what it was asked.
namespace JQ::testing {

class PatternVideoStream final : public JQ::Deprecated::IVideoSource,
                                 public YW::ISource,
                                 public JQ::Deprecated::IRollCrawlVideoSource {
 public:
  // What the stream says of itself.
  yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_VideoPAL;
  yulmediatypes::FieldType fieldType = yulmediatypes::kFieldType_Progressive;
  yulmediatypes::FieldType streamFieldType = yulmediatypes::kFieldType_Progressive;
  bool video1000 = false;
  // 1: a still image.
  std::uint32_t sourceKind = 0;
  std::vector<yulmediatypes::PixelFormat> customFormats;
  yulmediatypes::PixelAspectRatio aspect = yulmediatypes::kPixelAspectRatio_Square;
  // The frames handed out, frame n of the rate from the list's n mod size.
  std::vector<YW::VideoFrameRef> frames;
  // A negative result both calls give instead of a frame; 0 none.
  std::int32_t failure = 0;
  // The pulldown the stream's frames carry; none by default.
  yulmediatypes::PulldownCadence cadence = yulmediatypes::kPulldownCadence_None;
  // -1: no roll-and-crawl face; 0 or 1: its IsRollCrawl.
  std::int32_t rollCrawl = -1;
  // When set, the stream keeps its frames as the importer host's streams
  // do: each frame has an identifier of its own (the stream, the frame
  // number and every byte of the format asked), and the frame fetch answers
  // from the shared frame cache under it first; only the fetches past the
  // cache are written down.
  bool framesInSharedCache = false;

  // What was asked.
  std::vector<yulmediatypes::TickTime> fetchTimes;
  std::vector<yulmediatypes::TickTime> formatTimes;
  struct Draw {
    yulmediatypes::TickTime time, clipIn, clipOut;
    yulmediatypes::RenderQuality quality;
    std::int32_t field;
    bool progressive, opaqueAlpha, invertAlpha, pulldown;
    double speed;
    yulmediatypes::PixelFormat format;
  };
  std::vector<Draw> draws;

  JQ_TESTING_COUNTED
  void* Face(const com::GUID& iid) {
    if (iid == JQ::Deprecated::kIID_IVideoSource || iid == KWB::kIID_KWBUnknown)
      return static_cast<JQ::Deprecated::IVideoSource*>(this);
    if (iid == YW::kIID_ISource) return static_cast<YW::ISource*>(this);
    if (iid == JQ::Deprecated::kIID_IRollCrawlVideoSource && rollCrawl >= 0)
      return static_cast<JQ::Deprecated::IRollCrawlVideoSource*>(this);
    return nullptr;
  }

  // The roll-and-crawl face: a title that says whether it moves, and no
  // more.
  bool IsRollCrawl() override { return rollCrawl == 1; }
  std::int32_t GetRollCrawlInfo(const YW::BinaryData&, std::uint32_t*,
                                std::array<std::int32_t, 5>*) override {
    return -1;
  }
  std::int32_t RenderRollCrawlFrame(const YW::BinaryData&, const KWB::InterfaceRef<YW::IVideoFrame>&,
                                    std::int32_t) override {
    return -1;
  }

  // The source face.
  yulmediatypes::TickTime GetDuration() override {
    return static_cast<yulmediatypes::TickTime>(frames.size()) * rate.GetTicksPerFrame();
  }
  std::uint32_t GetSourceState() override { return sourceKind; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetSourceObject() override { return {}; }

  // The stream face.
  yulmediatypes::FrameRate GetFrameRate() override { return rate; }
  JQ::FrameRect GetFrameBounds() override {
    if (frames.empty()) return {};
    return {0, 0, frames[0]->GetWidth(), frames[0]->GetHeight()};
  }
  std::int32_t GetPreferredFrameRectCount(const yulmediatypes::PixelFormat&) override { return 0; }
  JQ::FrameRect GetPreferredFrameRect(const yulmediatypes::PixelFormat&, std::int32_t) override { return {}; }
  yulmediatypes::PixelAspectRatio GetPixelAspectRatio() override { return aspect; }
  bool IsPixelAspectRatioGuessed() override { return false; }
  yulmediatypes::FieldType GetFieldType() override { return fieldType; }
  yulmediatypes::FieldType GetDisplayFieldType() override { return fieldType; }
  bool IsFieldTypeGuessed() override { return false; }
  yulmediatypes::AlphaChannel GetAlphaKind() override { return yulmediatypes::kAlphaChannel_Straight; }
  bool IsAlphaInverted() override { return false; }
  bool IsAlphaKind3() override { return false; }
  std::uint32_t GetMatteColor() override { return 0; }
  bool IsAlphaGuessed() override { return false; }
  void GetStandardPixelFormats(std::vector<yulmediatypes::PixelFormat>& formats) override {
    formats.push_back(yulmediatypes::kPixelFormat_BGRA_4444_8u);
  }
  void GetCustomPixelFormats(std::vector<yulmediatypes::PixelFormat>& formats) override {
    formats.insert(formats.end(), customFormats.begin(), customFormats.end());
  }
  bool IsStillSequence() override { return false; }
  std::uint32_t GetSubtype() override { return 0; }
  std::u16string GetSubtypeName() override { return {}; }
  bool CanDoContinuousTime() override { return false; }
  // Draws frame n into `destination`: a copy where the formats and sizes
  // agree, else the frame's first pixel over the whole picture.
  std::int32_t GetFrame(yulmediatypes::TickTime time, const YW::BinaryData&, yulmediatypes::TickTime clipIn,
                        yulmediatypes::TickTime clipOut,
                        const KWB::InterfaceRef<YW::IVideoFrame>& destination,
                        yulmediatypes::RenderQuality quality, std::int32_t field, bool progressive,
                        bool opaqueAlpha, bool invertAlpha, bool pulldown, double speed) override {
    draws.push_back({time, clipIn, clipOut, quality, field, progressive, opaqueAlpha, invertAlpha, pulldown,
                     speed, destination->GetPixelFormat()});
    if (failure < 0) return failure;
    if (frames.empty()) return 0;
    const YW::VideoFrameRef& frame = At(time);
    if (PQ::CopyFramePixels(*frame, *destination)) return 0;
    return 0;
  }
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
  // Hands out the stored frame object itself.
  std::int32_t GetCachedFrame(yulmediatypes::TickTime time, const FrameFormat& format,
                              const YW::BinaryData& settings,
                              KWB::InterfaceRef<YW::IVideoFrame>& frame) override {
    if (framesInSharedCache) {
      frame =
          PQ::SharedVideoFrameCache::RetrieveFromCache(GetFrameIdentifier(time, format, settings).Value());
      if (frame) return 0;
    }
    fetchTimes.push_back(time);
    if (failure < 0) return failure;
    if (frames.empty()) return 0;
    frame = At(time);
    return 0;
  }
  bool WillDeinterlace() override { return false; }
  std::int32_t HasPulldown() override { return cadence != yulmediatypes::kPulldownCadence_None ? 1 : 0; }
  yulmediatypes::PulldownCadence GetPulldownCadence() override { return cadence; }
  yulmediatypes::TickTime GetStartTime() override { return 0; }
  bool GetDirectSourceVideo(std::int32_t) override { return false; }
  std::int32_t NegotiateFrameFormat(FrameFormat&) override { return 0; }
  yulcore::utility::Guid GetFrameIdentifier(yulmediatypes::TickTime time, const FrameFormat& format,
                                            const YW::BinaryData&) override {
    if (!framesInSharedCache) return {};
    // FNV-1a over the format's bytes (the record has no padding).
    std::uint64_t mixed = 0xCBF29CE484222325ull;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&format);
    for (std::size_t i = 0; i < sizeof format; ++i) mixed = (mixed ^ bytes[i]) * 0x100000001B3ull;
    com::GUID id{static_cast<std::uint32_t>(yulmediatypes::ToFrame64(time, rate)), identity_, 0x5EED, {}};
    for (std::size_t i = 0; i < 8; ++i) id.data4[i] = static_cast<std::uint8_t>(mixed >> (8 * i));
    return yulcore::utility::Guid(id);
  }
  bool UsesVideo1000Rate() override { return video1000; }
  yulmediatypes::FieldType GetStreamFieldType() override { return streamFieldType; }
  void GetSourceFrameFormat(yulmediatypes::TickTime time, FrameFormat&, const YW::BinaryData&) override {
    formatTimes.push_back(time);
  }

 private:
  // Frames of two streams never share an identifier.
  static inline std::atomic<std::uint16_t> streams_{0};
  const std::uint16_t identity_ = ++streams_;

  const YW::VideoFrameRef& At(yulmediatypes::TickTime time) const {
    std::int64_t n = yulmediatypes::ToFrame64(time, rate);
    const auto count = static_cast<std::int64_t>(frames.size());
    n = ((n % count) + count) % count;
    return frames[static_cast<std::size_t>(n)];
  }
};

}  // namespace JQ::testing
