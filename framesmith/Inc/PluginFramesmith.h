#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "Pictline/CPix.h"
#include "Stackroot/Sequence.h"
#include "Stackroot/VideoSegments.h"
#include "framesmith/Inc/AcceleratedSequenceRenderer.h"
#include "framesmith/Inc/RenderFrame.h"
#include "framesmith/Inc/RenderSDK.h"
#include "yulmediatypes/FieldType.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/PixelFormat.h"
#include "yulmediatypes/RenderQuality.h"
#include "yulmediatypes/TickTime.h"

namespace QV {

// {347D9FBB-E192-4bc5-8975-402DCE72C2CC}
inline constexpr com::GUID kPluginFramesmithClassID{
    0x347D9FBB, 0xE192, 0x4BC5, {0x89, 0x75, 0x40, 0x2D, 0xCE, 0x72, 0xC2, 0xCC}};

inline constexpr std::int32_t kPluginFrame_RenderError = CV_FRAME_RENDER_ERROR;
inline constexpr std::int32_t kPluginFrame_MediaOffline = CV_FRAME_MEDIA_OFFLINE;
// The render error a missing medium gives; plug-ins of the application type
// 1 hear of it as offline media.
inline constexpr std::int32_t kRenderError_MediaOffline = static_cast<std::int32_t>(0xA007021Au);

// Renders the frames of a set of video segments for plug-ins, one request at
// a time, through a private render object whose client it is.
//
// Threads: renders come from any plug-in thread, answers from the render
// queue's threads (or, for a cached frame, from inside
// RenderVideoFrameAsync). `lock_` guards the render object, the segments
// and every setting a render reads, and is held only while a request is
// put together, never across a wait, the callback or the frame-rendered
// function; `pendingLock_` guards the asynchronous requests in flight and
// is never held with `lock_`. So SetVideoSegments while renders run
// replaces what later renders use and frees nothing the running ones hold.
// Each asynchronous request is filed under its request id before it is
// queued and leaves the file however it ends (completed, failed, cancelled
// or never queued).
// {FAAB11F1-70E3-45DD-8B00-0D808F001DF4}: the plug-in frame renderer as an
// object of the suites' id map (PluginFramesmithObject).
inline constexpr com::GUID kIID_IPluginFramesmith{
    0xFAAB11F1, 0x70E3, 0x45DD, {0x8B, 0x00, 0x0D, 0x80, 0x8F, 0x00, 0x1D, 0xF4}};
// {6DE16D8C-0F0C-4CC0-AFE5-8D9AB18DF536}: answered with the same face.
inline constexpr com::GUID kPluginFramesmithInterfaceAlias{
    0x6DE16D8C, 0x0F0C, 0x4CC0, {0xAF, 0xE5, 0x8D, 0x9A, 0xB1, 0x8D, 0xF5, 0x36}};

class PluginFramesmith : public IRenderFrameClient, public std::enable_shared_from_this<PluginFramesmith> {
 public:
  using FrameRenderedFunction =
      std::function<void(YW::VideoFrameRef frame, const yulmediatypes::TickTime& time)>;

  static std::shared_ptr<PluginFramesmith> Create();
  ~PluginFramesmith() override;
  PluginFramesmith(const PluginFramesmith&) = delete;
  PluginFramesmith& operator=(const PluginFramesmith&) = delete;

  // The sequence's video segments (none when it has no video), as below;
  // renders of a sequence are offered first to the current accelerated
  // renderer module's renderer of it, made at the first render.
  void SetSequence(const KWB::InterfaceRef<JQ::ISequence>& sequence, yulmediatypes::FrameRate rate,
                   FrameRenderedFunction frameRendered);
  // Stores all three and makes a new render object (the old one cancels
  // what it still has queued once no render uses it). With null segments
  // renders throw KWB::NullInterfaceException. Segments given this way
  // have no sequence, so no accelerated renderer renders them.
  void SetVideoSegments(const KWB::InterfaceRef<JQ::IVideoSegments>& segments, yulmediatypes::FrameRate rate,
                        FrameRenderedFunction frameRendered);
  // A null callback turns asynchronous delivery and error reports off. 0.
  std::int32_t SetCompletionCallback(PluginFrameCallback callback, void* context);
  // While `on`, the two values replace the deinterlace arguments of renders.
  void SetRenderOverrides(bool on, bool deinterlace, std::int32_t deinterlaceQuality);
  // True: mode 1 (the segments' second cutlist); false: mode 2. A change
  // lets the accelerated renderer go: the next render makes one for the
  // new mode.
  void SetRenderMode(bool modeOne);
  // The accelerated renderer renders go to first; empty until a render
  // made one.
  KWB::InterfaceRef<IAcceleratedSequenceRenderer> GetAcceleratedRenderer() const;

  // Renders and waits: 0 with the frame and its hold count, -1 when the
  // render failed (also reported through the callback with tag 0) or for a
  // direct-source request (hold count 1, nothing rendered). Throws
  // KWB::NullInterfaceException before SetVideoSegments.
  std::int32_t RenderVideoFrameSync(yulmediatypes::TickTime time,
                                    const std::vector<yulmediatypes::PixelFormat>* formats,
                                    std::int32_t width, std::int32_t height,
                                    yulmediatypes::PixelAspectRatio aspect,
                                    yulmediatypes::RenderQuality quality, yulmediatypes::FieldType field,
                                    bool deinterlace, std::int32_t deinterlaceQuality, bool compositeOnBlack,
                                    std::int32_t unused1, bool directSource, YW::VideoFrameRef* frame,
                                    std::int32_t* holdFrames, std::int32_t unused2);
  // Starts a render answered through the callback (before the return for a
  // cached frame). Always 0; `requestId` gets the queued request's id, 0
  // when the frame came from the cache or nothing was queued. Throws
  // KWB::NullInterfaceException before SetVideoSegments.
  std::int32_t RenderVideoFrameAsync(yulmediatypes::TickTime time, std::int32_t clientTag,
                                     std::int32_t* requestId,
                                     const std::vector<yulmediatypes::PixelFormat>* formats,
                                     std::int32_t width, std::int32_t height,
                                     yulmediatypes::PixelAspectRatio aspect,
                                     yulmediatypes::RenderQuality quality, yulmediatypes::FieldType field,
                                     bool deinterlace, std::int32_t deinterlaceQuality, bool compositeOnBlack,
                                     std::int32_t unused);
  // How many frames the picture at `time` stays as it is (1 outside a still
  // range). 0.
  std::int32_t GetFrameHoldCount(yulmediatypes::TickTime time, std::int32_t* holdFrames);
  std::int32_t ReservedOperationA(yulmediatypes::TickTime) { return 0; }
  std::int32_t ReservedOperationC() { return 0; }
  std::int32_t ReservedQuery(yulmediatypes::TickTime, bool* answer) {
    if (answer) *answer = false;
    return 0;
  }

  // Once on, stays on: frames asked for on black are laid on black here and
  // tested for alpha until the first one has some; from then on the render
  // object composites.
  void EnableAlphaDetection();
  bool HasRenderedFrame() const;
  bool HasDetectedAlpha() const;

  // Asynchronous requests not answered yet.
  std::size_t PendingCount() const;

  void RenderCompleted(std::int32_t clientTag, std::int32_t requestId, yulmediatypes::TickTime time,
                       YW::VideoFrameRef frame, std::int32_t renderMilliseconds) override;
  void RenderCancelled(std::int32_t clientTag, std::int32_t requestId, yulmediatypes::TickTime time) override;
  void RenderFailed(std::int32_t clientTag, std::int32_t requestId, yulmediatypes::TickTime time,
                    std::int32_t errorCode) override;

 private:
  struct PendingFrame {
    yulmediatypes::TickTime time = 0;
    bool compositeOnBlack = false;
    bool renderFrameComposites = false;
  };
  // What one request is made with, taken together under `lock_`.
  struct Prepared {
    std::shared_ptr<RenderFrame> renderFrame;
    RenderFrame::Settings settings;
    RenderSource source;
    yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Zero;
    FrameRenderedFunction frameRendered;
    KWB::InterfaceRef<JQ::IVideoSegments> segments;
    std::int32_t mode = 2;
    bool testAlpha = false;  // asked for black, but the render object was told not to composite
  };
  // What an answer needs, taken together under `lock_`.
  struct Delivery {
    PluginFrameCallback callback = nullptr;
    void* context = nullptr;
    FrameRenderedFunction frameRendered;
    KWB::InterfaceRef<JQ::IVideoSegments> segments;
    yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Zero;
    std::int32_t mode = 2;
  };

  PluginFramesmith() = default;
  void Replace(const KWB::InterfaceRef<JQ::ISequence>& sequence,
               const KWB::InterfaceRef<JQ::IVideoSegments>& segments, yulmediatypes::FrameRate rate,
               FrameRenderedFunction frameRendered);
  // The accelerated renderer renders hand on now: made, outside the lock,
  // for the sequence and the mode when there is none yet.
  KWB::InterfaceRef<IAcceleratedSequenceRenderer> AcceleratedRenderer();
  Prepared Prepare(std::int32_t width, std::int32_t height, yulmediatypes::PixelAspectRatio aspect,
                   yulmediatypes::RenderQuality quality, yulmediatypes::FieldType field, bool deinterlace,
                   std::int32_t deinterlaceQuality, bool compositeOnBlack);
  Delivery TakeDelivery() const;
  void TestAlpha(YW::VideoFrameRef& frame);
  static std::int32_t HoldCount(yulmediatypes::TickTime time,
                                const KWB::InterfaceRef<JQ::IVideoSegments>& segments,
                                const yulmediatypes::FrameRate& rate, std::int32_t mode);
  // Takes the request's entry out; false (flags false) when it has none.
  bool TakePending(std::int32_t requestId, PendingFrame& entry);

  mutable std::mutex lock_;
  KWB::InterfaceRef<IAcceleratedSequenceRenderer> accelerated_;
  // Counts sequence and mode changes, so a renderer made for an earlier one
  // is not kept.
  std::uint64_t acceleratedGeneration_ = 0;
  KWB::InterfaceRef<JQ::ISequence> sequence_;
  std::shared_ptr<RenderFrame> renderFrame_;
  KWB::InterfaceRef<JQ::IVideoSegments> segments_;
  RenderSource source_;
  yulmediatypes::FrameRate rate_ = yulmediatypes::kFrameRate_Zero;
  FrameRenderedFunction frameRendered_;
  PluginFrameCallback callback_ = nullptr;
  void* callbackContext_ = nullptr;
  std::int32_t renderMode_ = 2;
  bool overrideOn_ = false;
  bool overrideDeinterlace_ = false;
  std::int32_t overrideDeinterlaceQuality_ = 4;
  bool alphaDetection_ = false;

  std::atomic<std::int32_t> renderedFlag_{0};
  std::atomic<std::int32_t> alphaFound_{0};

  mutable std::mutex pendingLock_;
  std::map<std::int32_t, PendingFrame> pending_;
};

// A plug-in frame renderer where plug-ins name objects by callback instance
// ids: a counted object answering kIID_IPluginFramesmith and its alias.
class PluginFramesmithObject final : public KWB::KWBUnknown {
 public:
  // A new renderer in a new object, with the one reference `out` holds.
  static KWB::InterfaceRef<PluginFramesmithObject> Create();
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;
  const std::shared_ptr<PluginFramesmith>& Get() const { return renderer_; }
  // The reference a timeline renderer's id stands for: set when the suite
  // adds it, taken (true once) when the suite gives it back.
  void SetTimelineReference() { timelineReference_ = true; }
  bool TakeTimelineReference() { return timelineReference_.exchange(false); }

 private:
  PluginFramesmithObject() = default;
  ~PluginFramesmithObject() = default;
  std::atomic<std::int32_t> references_{1};
  std::atomic<bool> timelineReference_{false};
  std::shared_ptr<PluginFramesmith> renderer_ = PluginFramesmith::Create();
};

}  // namespace QV
