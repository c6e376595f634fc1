#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "KWBFoundation/ParamRect.h"
#include "KWBFoundation/WaitableObject.h"
#include "KWBMessaging/ImmutableString.h"
#include "Stackroot/VideoSegments.h"
#include "Tapewell/TickTimeRange.h"
#include "Tapewell/VideoFrame.h"
#include "com/Guid.h"
#include "framesmith/Inc/RenderParams.h"
#include "framesmith/Inc/RenderableNodeProducer.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/PixelFormat.h"
#include "yulmediatypes/RenderQuality.h"
#include "yulmediatypes/TickTime.h"

namespace QV {

// Who hears how a request ended. Called on the thread that finished it.
class IRenderFrameClient {
 public:
  virtual ~IRenderFrameClient() = default;
  virtual void RenderCompleted(std::int32_t clientTag, std::int32_t requestId, yulmediatypes::TickTime time,
                               YW::VideoFrameRef frame, std::int32_t renderMilliseconds) = 0;
  virtual void RenderCancelled(std::int32_t clientTag, std::int32_t requestId,
                               yulmediatypes::TickTime time) = 0;
  virtual void RenderFailed(std::int32_t clientTag, std::int32_t requestId, yulmediatypes::TickTime time,
                            std::int32_t errorCode) = 0;
};

// Reads ahead what one frame needs.
class IRenderableNodePrefetch {
 public:
  virtual ~IRenderableNodePrefetch() = default;
  // Negative: not started.
  virtual std::int32_t BeginPrefetch() = 0;
  // 0 with the frame; kPrefetchUnavailable when it cannot be had; other
  // negative values while it is not there yet.
  virtual std::int32_t FetchFrame(YW::VideoFrameRef& frame) = 0;
  virtual void EndPrefetch() = 0;
  // True while the read wants to be waited for, `seconds` after it began.
  virtual bool WantsMoreTime(double seconds) = 0;
};
using RenderableNodePrefetchPtr = std::shared_ptr<IRenderableNodePrefetch>;

// Result codes of the render service.
inline constexpr std::int32_t kRenderResult_Rendered = 0x200D0000;
inline constexpr std::int32_t kRenderResult_Failed = static_cast<std::int32_t>(0xA00D0000u);
inline constexpr std::int32_t kRenderResult_OutOfMemory = static_cast<std::int32_t>(0xA00F0006u);
inline constexpr std::int32_t kRenderResult_Unavailable = static_cast<std::int32_t>(0xA00F0001u);
inline constexpr std::int32_t kRenderResult_Aborted = static_cast<std::int32_t>(0xA00F0007u);

// A render failure that carries its own result code.
class RenderRequestException : public std::exception {
 public:
  explicit RenderRequestException(std::int32_t code) : code_(code) {}
  std::int32_t Code() const { return code_; }
  const char* what() const noexcept override { return "render request failed"; }

 private:
  std::int32_t code_;
};

// What one requested frame is, who asked and who hears of it. Copies share
// the result slot and the waitable; everything else is their own.
class RenderFrameRequest {
 public:
  using CompletionCallback = std::function<void(YW::VideoFrameRef frame, bool cancelled, std::int32_t error)>;

  struct Setup {
    yulmediatypes::TickTime time = 0;
    yulmediatypes::FrameRate frameRate = yulmediatypes::kFrameRate_Zero;
    KWB::ParamRect sourceRect;
    yulmediatypes::PixelAspectRatio sourcePixelAspectRatio{1, 1};
    KWB::ParamRect outputRect;
    yulmediatypes::PixelAspectRatio outputPixelAspectRatio{1, 1};
    std::vector<yulmediatypes::PixelFormat> requestedFormats;
    yulmediatypes::RenderQuality renderQuality = yulmediatypes::kRenderQuality_High;
    // -1: as renderQuality.
    std::int32_t deinterlaceQuality = -1;
    std::uint32_t fieldType = 0;
    // 0: never answered from the frame cache; bit 3 (8): the rendered
    // frame is cached.
    std::uint32_t renderFlags = 10;
    bool compositeOnBlack = false;
    bool noCacheInsert = false;
    // 900 and above renders on the normal executor, below on the low one.
    std::uint32_t priority = 910;
    std::int32_t clientTag = 0;
    const void* caller = nullptr;
    std::int32_t requestId = 0;
    std::weak_ptr<IRenderFrameClient> client;
    // Hears of the end (RenderFrameMessages.h) when there is no live client.
    KWB::ImmutableString stationId;
    RenderableNodeProducerRef producer;
    std::vector<RenderableNodePrefetchPtr> prefetchRoots;
    // Renders only the field `time` falls in (the first from a frame's
    // start, the second from its middle).
    bool deinterlace = false;
    // What a clip shows of its media: its speed, the range of media it
    // plays, and whether `time` is the media's own time already.
    double speed = 1.0;
    bool noTimeRemap = false;
    yulmediatypes::TickTime rangeStart = 0;
    yulmediatypes::TickTime rangeEnd = 0;
    // The segments rendered: their field order replaces `fieldType` unless
    // they take any; a nested sequence is known by them.
    KWB::InterfaceRef<JQ::IVideoSegments> segments;
    // How many clips of sequences this request renders inside of.
    std::uint32_t nestingDepth = 0;
    // An accelerated sequence renderer (AcceleratedSequenceRenderer.h) the
    // queue offers the request to first; empty: the queue renders it.
    KWB::InterfaceRef<KWB::KWBUnknown> acceleratedInvoker;
    // The highest compositor track index rendered (RenderParams'
    // maxTrackIndex); -1: every track.
    std::int32_t renderOption = -1;
    // Which of the cutlist provider's cutlists renders: 0 the first, 3 the
    // second, 1 the third. Bit 0 travels in the render parameters, where
    // nested sequences read it.
    std::int32_t cutlistSelector = 0;
    // The object whose cutlists the selector chooses from (asked for its
    // cutlist provider face); empty: `segments`. A request given this and
    // no producer renders the chosen cutlist.
    KWB::InterfaceRef<KWB::KWBUnknown> cutlistProvider;
  };

  // An empty request, a slot to copy into.
  RenderFrameRequest() = default;
  // Throws std::invalid_argument for a source or output rectangle without
  // positive size or an empty format list.
  explicit RenderFrameRequest(Setup setup);
  // A request that only reads ahead through `roots`; never rendered.
  static RenderFrameRequest PrefetchOnly(yulmediatypes::TickTime time,
                                         std::vector<RenderableNodePrefetchPtr> roots,
                                         std::int32_t requestId);

  const Setup& setup() const { return setup_; }
  Setup& setup() { return setup_; }
  std::int32_t requestId() const { return setup_.requestId; }
  std::uint32_t priority() const { return setup_.priority; }
  bool prefetchOnly() const { return prefetchOnly_; }
  const com::GUID& key() const { return key_; }
  float renderScale() const { return renderScale_; }
  const YW::TickTimeRange& nodeTimes() const { return nodeTimes_; }

  // The format the request renders in, fixed when it is made.
  yulmediatypes::PixelFormat GetRenderPixelFormat() const { return renderPixelFormat_; }
  // The parameters a producer renders this request with: a deinterlacing
  // request renders field 1 from a frame's start, field 2 (from the frame's
  // start) past its middle; the segments' own field order, when they have
  // one, replaces the request's.
  RenderParams MakeRenderParams() const;
  RenderParams BuildRenderParams() const { return MakeRenderParams(); }
  // The cutlist the selector picks from the cutlist provider, which is
  // handed `forRender`; segments without a provider face give their own
  // cutlist. Empty when there is neither.
  YW::RenderableCutlistRef GetRenderableCutlist(bool forRender) const;

  void SetResultFrame(const YW::VideoFrameRef& frame);
  YW::VideoFrameRef GetResultFrame() const;
  // The event a synchronous caller waits on; one per request, shared by its
  // copies.
  void SetWaitable(std::shared_ptr<KWB::WaitableObject> waitable) { waitable_ = std::move(waitable); }
  const std::shared_ptr<KWB::WaitableObject>& waitable() const { return waitable_; }
  void SetCompletionCallback(CompletionCallback callback) { callback_ = std::move(callback); }
  const CompletionCallback& completionCallback() const { return callback_; }

  void StartPrefetch();
  void CancelPrefetch();
  bool ArePrefetchesComplete();
  bool WantsMorePrefetchTime(double seconds);
  YW::VideoFrameRef GetPrefetchedFrame();

 private:
  void ComputeKey();

  Setup setup_;
  bool prefetchOnly_ = false;
  float renderScale_ = 1.0f;
  YW::TickTimeRange nodeTimes_{0, 0};
  yulmediatypes::PixelFormat renderPixelFormat_ = yulmediatypes::kPixelFormat_BGRA_4444_8u;
  com::GUID key_{};
  std::vector<RenderableNodePrefetchPtr> prefetchers_;
  std::shared_ptr<KWB::WaitableObject> waitable_;
  CompletionCallback callback_;
  struct ResultSlot {
    mutable std::mutex mutex;
    YW::VideoFrameRef frame;
  };
  std::shared_ptr<ResultSlot> result_ = std::make_shared<ResultSlot>();
};

// The first of `formats` of whole pixels (layout bits clear), else BGRA
// 8-bit.
yulmediatypes::PixelFormat ChooseRenderPixelFormat(const std::vector<yulmediatypes::PixelFormat>& formats);
// Output size over source size in square pixels: the larger axis ratio when
// the two shapes agree within 0.025, else the smaller; 0 without height.
float ComputeRenderScale(const KWB::ParamRect& source, const yulmediatypes::PixelAspectRatio& sourceRatio,
                         const KWB::ParamRect& output, const yulmediatypes::PixelAspectRatio& outputRatio);
// The instants of the two fields a producer is asked for at `time`: one
// field apart by the field order, both `time` without a rate or fields.
YW::TickTimeRange MakeNodeTimes(yulmediatypes::TickTime time, yulmediatypes::FrameRate rate,
                                std::uint32_t fieldType);
// The cache key of a frame whose producer gave `frameHash`: the hash with
// the formats, composite-on-black flag and both qualities mixed in.
com::GUID MixRequestKey(const com::GUID& frameHash, const std::vector<yulmediatypes::PixelFormat>& formats,
                        bool compositeOnBlack, std::uint32_t renderQuality, std::uint32_t deinterlaceQuality);

}  // namespace QV
