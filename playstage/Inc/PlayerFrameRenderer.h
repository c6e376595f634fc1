#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "PlayerSDK.h"
#include "PlaystageExport.h"
#include "Stackroot/Sequence.h"
#include "Stackroot/VideoSegments.h"
#include "framesmith/Inc/AcceleratedSequenceRenderer.h"
#include "framesmith/Inc/RenderFrame.h"
#include "yulmediatypes/FieldType.h"
#include "yulmediatypes/FrameRate.h"

namespace QV {

// Results of the player's frame renders, as plug-ins read them.
inline constexpr std::int32_t kPlayRender_Queued = 0x10000;
inline constexpr std::int32_t kPlayRender_NotCached = 0x10001;
inline constexpr std::int32_t kPlayRender_Failed = static_cast<std::int32_t>(0x80000000u);
inline constexpr std::int32_t kPlayRender_BadArgument = static_cast<std::int32_t>(0x80000001u);
inline constexpr std::int32_t kPlayRender_NoFrame = static_cast<std::int32_t>(0x80000002u);
inline constexpr std::int32_t kPlayRender_NotCreated = static_cast<std::int32_t>(0x80000003u);
inline constexpr std::int32_t kPlayRender_NoCallback = static_cast<std::int32_t>(0x80010001u);
inline constexpr std::int32_t kPlayRender_BadFormats = static_cast<std::int32_t>(0x80010000u);

// The frames a player plug-in asks of the sequence it plays: synchronous
// renders on one render object, queued renders, cache look-ups, read-ahead
// and cancels on a second, each object behind its own lock, so that a
// plug-in's render thread and the work queue never wait on each other.
// Frames go to the plug-in as pixel handles it owns. Plug-in qualities are
// 0 (draft) to 4 (best); times are ticks.
class PLAYSTAGE_API PlayerFrameRenderer {
 public:
  // Told of each queued render: the caller's context, 0, and the frame (null
  // when the render ended without one).
  using AsyncRenderCallback = void (*)(std::int32_t context, std::int32_t zero, CPixHand frame);

  PlayerFrameRenderer();
  ~PlayerFrameRenderer();
  PlayerFrameRenderer(const PlayerFrameRenderer&) = delete;
  PlayerFrameRenderer& operator=(const PlayerFrameRenderer&) = delete;

  // The segments played, from the player's creation to its close; before
  // and after, every render answers kPlayRender_NotCreated. A player of a
  // sequence names it: the accelerated renderer module current at a render
  // (GetCurrentAcceleratedSequenceRendererID) while the player has no
  // renderer of it is offered its frames first, and renders what it takes. Each request, read-ahead or
  // render, first reads ahead the media frames the segments' cutlist shows at its time.
  void Bind(const KWB::InterfaceRef<JQ::IVideoSegments>& segments, const yulmediatypes::FrameRate& rate,
            yulmediatypes::FieldType fieldType, const KWB::InterfaceRef<JQ::ISequence>& sequence = {});
  void Unbind();
  // The accelerated renderer is made afresh at the next render (the
  // sequence or the settings changed).
  void DropAcceleratedRenderer();
  // The accelerated renderer the render objects offer their frames to; empty
  // when none renders the sequence.
  KWB::InterfaceRef<IAcceleratedSequenceRenderer> GetAcceleratedRenderer();

  std::int32_t RenderVideoFrame(std::int64_t ticks, CPixHand* frame, const PQ::CvPixelFormat* formats,
                                std::int32_t count, const PlayRect* rect, std::int32_t numerator,
                                std::int32_t denominator, std::int32_t quality, std::int32_t setting,
                                bool field);
  // 0 with the frame at once (cached), kPlayRender_Queued with the request
  // in `request` (the frame comes through the callback).
  std::int32_t QueueAsyncVideoFrameRender(std::int64_t ticks, std::int32_t context, std::int32_t* request,
                                          CPixHand* frame, const PQ::CvPixelFormat* formats,
                                          std::int32_t count, const PlayRect* rect, std::int32_t numerator,
                                          std::int32_t denominator, std::int32_t quality,
                                          std::int32_t setting, bool field);
  std::int32_t SetAsyncRenderCallback(AsyncRenderCallback callback);
  std::int32_t CancelAllOutstandingAsyncRequests();
  std::int32_t CancelOneOutstandingAsyncRequest(std::int32_t request);
  // kPlayRender_NotCached with a null handle when neither the frame in the
  // player's field order nor the progressive one is cached.
  std::int32_t FetchRenderedFrameFromCache(std::int64_t ticks, CPixHand* frame,
                                           const PQ::CvPixelFormat* formats, std::int32_t count,
                                           const PlayRect* rect, std::int32_t numerator,
                                           std::int32_t denominator, std::int32_t quality);
  std::int32_t PrefetchMedia(std::int64_t ticks);
  // Whether every media frame the render of `ticks` needs could be read
  // into the shared cache now (read on this thread).
  std::int32_t IsFrameReady(std::int64_t ticks, bool* ready);
  // Set: renders keep their alpha (nothing is laid on black).
  std::int32_t SetRenderOptionFlag(bool flag);
  std::int32_t PrefetchMediaWithRenderParameters(std::int64_t ticks, const PQ::CvPixelFormat* formats,
                                                 std::int32_t count, const PlayRect* rect,
                                                 std::int32_t numerator, std::int32_t denominator,
                                                 std::int32_t quality, bool field);
  // A frame for the host to draw: 8-bit BGRA at `ticks`, laid on black,
  // with the output rectangle, shape, quality and field type (0: the whole
  // frame) given, under the render lock; false without one (not bound, or
  // the render failed).
  bool RenderForDisplay(std::int64_t ticks, const KWB::ParamRect& outputRect,
                        const yulmediatypes::PixelAspectRatio& aspect, yulmediatypes::RenderQuality quality,
                        std::int32_t fieldType, YW::VideoFrameRef& frame);
  // The frame the host's scope draws: one of `formats` at `ticks`, at the
  // segments' own rectangle and shape, quality 3, the field `ticks` falls
  // in, laid on black when `compositeOnBlack` is set, from the segments'
  // first cutlist when `firstSource` is set. False without one.
  bool RenderForScope(std::int64_t ticks, const std::vector<yulmediatypes::PixelFormat>& formats,
                      bool compositeOnBlack, bool firstSource, YW::VideoFrameRef& frame);
  // A frame of other segments than those played (a put segment): one of
  // `formats` at `ticks` with the output rectangle and shape given, at the
  // player's rate, under the render lock. False without one.
  bool RenderForPut(const KWB::InterfaceRef<JQ::IVideoSegments>& segments, std::int64_t ticks,
                    const KWB::ParamRect& outputRect, const yulmediatypes::PixelAspectRatio& aspect,
                    const std::vector<yulmediatypes::PixelFormat>& formats,
                    yulmediatypes::RenderQuality quality, YW::VideoFrameRef& frame);
  std::int32_t CancelPrefetchMediaWithRenderParameters(std::int64_t ticks, const PQ::CvPixelFormat* formats,
                                                       std::int32_t count, const PlayRect* rect,
                                                       std::int32_t numerator, std::int32_t denominator,
                                                       std::int32_t quality, bool field);

 private:
  class Client;
  // Sets up `object` for a call; 0 or the conversion's failure.
  std::int32_t Prepare(RenderFrame& object, const PQ::CvPixelFormat* formats, std::int32_t count,
                       const PlayRect* rect, std::int32_t numerator, std::int32_t denominator,
                       std::int32_t quality, bool field, std::int32_t secondFieldFrom,
                       std::vector<yulmediatypes::PixelFormat>& converted) const;

  // The segments' source while bound.
  bool BoundSource(RenderSource& source);
  // Makes the sequence's accelerated renderer when there is none yet and
  // hands it to both render objects, each under its own lock. Runs before
  // an operation takes its own render lock: holding one render lock while
  // waiting for the other could deadlock against an operation of the other
  // kind.
  void EnsureAcceleratedRenderer();
  std::int32_t ReadAhead(std::int64_t ticks, const PQ::CvPixelFormat* formats, std::int32_t count,
                         const PlayRect* rect, std::int32_t numerator, std::int32_t denominator,
                         std::int32_t quality, bool field, bool cancel);

  std::mutex bindLock_;
  bool bound_ = false;
  RenderSource source_;
  yulmediatypes::FrameRate rate_ = yulmediatypes::kFrameRate_Zero;
  yulmediatypes::FieldType fieldType_ = yulmediatypes::kFieldType_Progressive;

  KWB::InterfaceRef<JQ::ISequence> sequence_;

  // Guards the accelerated renderer; never held while a render lock is taken.
  std::mutex acceleratedLock_;
  // Null until a render finds the chosen module renders the sequence: every
  // render without one asks again, so a module chosen later takes the next.
  KWB::InterfaceRef<IAcceleratedSequenceRenderer> accelerated_;

  std::mutex renderLock_;
  RenderFrame renderFrame_;
  // What renderFrame_ offers its frames to (under renderLock_).
  KWB::InterfaceRef<KWB::KWBUnknown> renderInvoker_;
  std::mutex asyncLock_;
  RenderFrame secondRenderFrame_;
  // Read without the lock: a plug-in that queues its next frame from the
  // callback has its render delivered on that thread while it holds the
  // lock.
  std::atomic<AsyncRenderCallback> callback_{nullptr};
  std::shared_ptr<Client> client_;
};

}  // namespace QV
