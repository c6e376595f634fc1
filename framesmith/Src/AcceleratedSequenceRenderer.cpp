/*
 * Renders frames of one sequence through one accelerated renderer module. Set-up describes the
 * sequence to the plug-in, asks it for segments and keeps the renderable ones with their pixel
 * formats; if none is left, no renderer is made. A request looks up the segment at its time,
 * chooses a format and goes to the plug-in, whose completion returns through a static callback to
 * the request's client. mutex_ guards the request maps and is let go before the plug-in or a
 * client is called.
 */
#include "framesmith/Inc/AcceleratedSequenceRenderer.h"

#include <atomic>
#include <mutex>
#include <set>

#include "Hookwell/CallbackInstanceID.h"
#include "Hookwell/Conversions.h"
#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "framesmith/Inc/RenderFrame.h"
#include "framesmith/Inc/RenderSDK.h"

namespace QV {
namespace {

using yulmediatypes::PixelFormat;
using yulmediatypes::TickTime;

constexpr std::int32_t kRefused = static_cast<std::int32_t>(0xA00F0001u);
// Stands for "nothing chosen": it stays in a request no segment can serve, and in a format query
// the plug-in did not fill in.
constexpr std::uint32_t kNoFormat = 0x66646162u;  // "badf"

class AcceleratedSequenceRenderer;

// The renderers alive now: a completion whose context names none of them
// (a plug-in holding on to a released renderer's context) is ignored.
std::mutex& LiveLock() {
  static std::mutex lock;
  return lock;
}
std::set<const void*>& Live() {
  // Never deleted, so a completion arriving during process exit can still be checked. The
  // addresses are only compared here, which is why untyped pointers are enough.
  static auto* live = new std::set<const void*>;
  return *live;
}

// Media qualities 2 to 5 become 1 to 4, anything else 0.
std::int32_t SDKQuality(yulmediatypes::RenderQuality quality) {
  const auto q = static_cast<std::int32_t>(quality);
  return q >= 2 && q <= 5 ? q - 1 : 0;
}

class AcceleratedSequenceRenderer final : public IAcceleratedSequenceRenderer {
 public:
  AcceleratedSequenceRenderer() {
    std::lock_guard lock(LiveLock());
    Live().insert(this);
  }
  ~AcceleratedSequenceRenderer() override {
    {
      std::lock_guard lock(LiveLock());
      // Taken out before the rest is torn down. A completion that is just checking this address
      // holds the lock, so the members stay intact until it is done.
      Live().erase(this);
    }
    // Set-up that kept no segments has emptied module_, so the sequence is not released a second
    // time here. The timeline id is removed afterwards and can still be resolved during this call.
    if (module_) module_->CallEntry(RendererSequenceRelease, reinterpret_cast<std::intptr_t>(&info_), 0);
    if (info_.timelineID != 0) RemoveIDFromInstanceIDMap(info_.timelineID);
  }

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  // For Completed, which may find a renderer in the live set whose count has already fallen to 0
  // but whose destructor has not yet taken it out.
  bool TryAddRef() {
    std::int32_t count = references_.load();
    while (count > 0)
      if (references_.compare_exchange_weak(count, count + 1)) return true;
    return false;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (object == nullptr) return KWB::kResult_NoInterface;
    *object = nullptr;
    if (iid != kIID_IAcceleratedSequenceRenderer && iid != kIID_AcceleratedSequenceRendererAlias &&
        iid != KWB::kIID_KWBUnknown)
      return KWB::kResult_NoInterface;
    *object = static_cast<IAcceleratedSequenceRenderer*>(this);
    AddRef();
    return 0;
  }
  KWB::InterfaceRef<IAcceleratedSequenceRenderer> GetSelfReference() override {
    return KWB::InterfaceRef<IAcceleratedSequenceRenderer>(this);
  }
  const AcceleratedSegmentMap& GetSegments() override { return segments_; }

  bool SetUp(const KWB::InterfaceRef<IAcceleratedRendererModule>& module,
             const KWB::InterfaceRef<JQ::ISequence>& sequence, bool flag) {
    module_ = module;
    timeline_ = CreateTimelineSuiteObject();
    timeline_->SetSequence(KWB::InterfaceRef<KWB::KWBUnknown>(sequence.Get()));
    if (!sequence) throw KWB::NullInterfaceException();
    info_.timelineID = CreateUniqueCallbackInstanceID(KWB::InterfaceRef<KWB::KWBUnknown>(timeline_.Get()));
    info_.sequenceFlag = flag ? 1 : 0;
    info_.ticksPerFrame = sequence->GetVideoFrameRate().GetTicksPerFrame();
    const JQ::FrameRect rect = sequence->GetVideoFrameRect();
    info_.width = rect.right - rect.left;
    info_.height = rect.bottom - rect.top;
    const yulmediatypes::PixelAspectRatio aspect = sequence->GetVideoPixelAspectRatio();
    info_.pixelAspectNumerator = static_cast<std::uint32_t>(aspect.numerator);
    info_.pixelAspectDenominator = static_cast<std::uint32_t>(aspect.denominator);
    info_.fieldType = JQToSDKFieldType(sequence->GetVideoFieldType());
    info_.privateData = 0;
    // Has to come after the fields above, because it sends the plug-in a copy of info_.
    CollectSegments();
    if (segments_.empty()) {
      module_.Reset();
      return false;
    }
    return true;
  }

  std::int32_t RenderFrameAsync(const TickTime& time, const RenderSize& size,
                                const yulmediatypes::PixelAspectRatio& aspect,
                                const std::vector<PixelFormat>& wanted, yulmediatypes::RenderQuality quality,
                                bool prefetchOnly, const std::shared_ptr<IRenderFrameClient>& client,
                                std::int32_t clientTag, std::int32_t* requestID) override {
    const std::int32_t id = NextRenderRequestID();
    RendererFrameRequest record{};
    record.ticks = time;
    record.width = size.width;
    record.height = size.height;
    record.pixelAspectNumerator = static_cast<std::uint32_t>(aspect.numerator);
    record.pixelAspectDenominator = static_cast<std::uint32_t>(aspect.denominator);
    record.pixelFormat = kNoFormat;
    record.renderQuality = SDKQuality(quality);
    record.prefetchOnly = prefetchOnly ? 1 : 0;
    record.callback = &Completed;
    record.context = this;
    record.requestID = id;
    {
      std::lock_guard lock(mutex_);
      // The map is keyed by start, so the candidate is the entry before the first later start:
      // with starts 0 and 100, time 99 finds 0 and time 100 finds 100. A time before the first
      // start finds none.
      auto segment = segments_.upper_bound(time);
      if (segment != segments_.begin()) {
        --segment;
        // The end is exclusive, and segments that were not kept leave gaps: with 0 to 100 and 200
        // to 300 kept, time 150 steps back to the first one and is turned down here.
        if (segment->second.start <= time && time < segment->second.end) {
          const PixelFormat chosen = yulmediatypes::SelectNearestPixelFormat(
              wanted, yulmediatypes::kPixelFormat_Invalid, segment->second.pixelFormats, quality, false);
          if (chosen != yulmediatypes::kPixelFormat_Invalid) {
            record.pixelFormat = PQ::JQToSDKPixelFormat(chosen);
            // Entered before the plug-in is called, since it may complete the frame inside that
            // call or on another thread before it returns.
            requests_[id] = {client, clientTag, time};
            // The completion gives this reference back, so the renderer
            // outlives the request.
            awaiting_[id] = GetSelfReference();
          }
        }
      }
    }
    if (record.pixelFormat == kNoFormat) return kRefused;
    if (!module_) throw KWB::NullInterfaceException();
    // The record lives on this stack, so the plug-in can read it only until the call returns.
    if (module_->CallEntry(RendererRenderFrame, reinterpret_cast<std::intptr_t>(&info_),
                           reinterpret_cast<std::intptr_t>(&record)) == 0) {
      if (requestID != nullptr) *requestID = id;
      return 0;
    }
    // Declared outside the lock so that the reference goes after mutex_ is free; dropping the last
    // one under it would destroy a locked mutex. The client is not called for a refused request,
    // the caller gets the result instead.
    KWB::InterfaceRef<IAcceleratedSequenceRenderer> self;
    {
      std::lock_guard lock(mutex_);
      requests_.erase(id);
      auto it = awaiting_.find(id);
      if (it != awaiting_.end()) {
        self = std::move(it->second);
        awaiting_.erase(it);
      }
    }
    return kRefused;
  }

  // Takes the request out of requests_ but leaves its awaiting_ entry, so the renderer lives until
  // the plug-in completes the cancelled frame. That completion then finds no client to tell.
  std::int32_t CancelRender(std::int32_t requestID) override {
    Request entry;
    {
      std::lock_guard lock(mutex_);
      auto it = requests_.find(requestID);
      if (it == requests_.end()) return kRefused;
      entry = std::move(it->second);
      // Whoever removes the entry under the lock reports to the client, so a cancel and a
      // completion that cross give one report, not two.
      requests_.erase(it);
    }
    if (entry.client) entry.client->RenderCancelled(entry.tag, requestID, entry.time);
    if (!module_) throw KWB::NullInterfaceException();
    module_->CallEntry(RendererCancelRender, reinterpret_cast<std::intptr_t>(&info_), requestID);
    return 0;
  }

 private:
  struct Request {
    std::shared_ptr<IRenderFrameClient> client;
    std::int32_t tag = 0;
    TickTime time = 0;
  };

  // The plug-in's completion: acted on only for a live renderer and an id
  // it still awaits, so a second call, an id never accepted or a released
  // renderer's context does nothing.
  static std::int32_t Completed(void* context, std::int32_t id, CPix** frame, std::int32_t result) {
    KWB::InterfaceRef<AcceleratedSequenceRenderer> renderer;
    {
      // Held from the check to the new reference: the destructor needs this lock to leave the set,
      // so the context cannot be freed in between.
      std::lock_guard lock(LiveLock());
      if (Live().count(context) == 0) return 0;
      auto* candidate = static_cast<AcceleratedSequenceRenderer*>(context);
      if (!candidate->TryAddRef()) return 0;
      renderer = KWB::InterfaceRef<AcceleratedSequenceRenderer>::Adopt(candidate);
    }
    // Called with the live lock free, because a client may create or drop renderers, and both take
    // that lock.
    renderer->Complete(id, frame, result);
    return 0;
  }

  void Complete(std::int32_t id, CPix** handle, std::int32_t result) {
    KWB::InterfaceRef<IAcceleratedSequenceRenderer> held;
    Request entry;
    bool reported = false;
    {
      std::lock_guard lock(mutex_);
      auto pending = awaiting_.find(id);
      if (pending == awaiting_.end()) return;
      held = std::move(pending->second);
      awaiting_.erase(pending);
      auto it = requests_.find(id);
      if (it != requests_.end()) {
        entry = std::move(it->second);
        requests_.erase(it);
        reported = true;
      }
    }
    // A request cancelled earlier ends here: its reference is given back and the client, already
    // told, hears nothing more.
    if (!reported || !entry.client) return;
    // Only -1 and 0 are passed on. A result of 0 with a null handle completes with an empty frame.
    if (result == -1) {
      entry.client->RenderFailed(entry.tag, id, entry.time, kRefused);
    } else if (result == 0) {
      YW::VideoFrameRef frame = handle != nullptr ? PQ::GetVideoFrameFromCPix(handle) : YW::VideoFrameRef();
      entry.client->RenderCompleted(entry.tag, id, entry.time, frame, 1);
    }
  }

  void CollectSegments() {
    // The plug-in works on a copy, so it cannot alter the sequence's description in info_; only
    // its private data is taken over at the end.
    RendererSequenceInfo working = info_;
    if (module_->CallEntry(RendererSequenceSetup, reinterpret_cast<std::intptr_t>(&working), 0) != 0) return;
    std::int64_t position = 0;
    // A plug-in that asks for more for ever is held to this many segments.
    for (std::size_t walked = 0; walked < accelerated_sequence_testing::kMaxSegments; ++walked) {
      RendererSegmentInfo segment{position, position, 0};
      const std::int32_t answer =
          module_->CallEntry(RendererNextSegment, reinterpret_cast<std::intptr_t>(&working),
                             reinterpret_cast<std::intptr_t>(&segment));
      // The record goes out with its end at the current position, so an end the plug-in did not
      // move forward stops the walk.
      if (answer < 0 || segment.end <= position) break;
      if (segment.renderable == 1) {
        std::vector<PixelFormat> formats = SegmentFormats(working, segment);
        // A renderable segment without formats is left out and becomes a gap. The start is the
        // walk's own position, not what the plug-in may have written, so segments cannot overlap.
        if (!formats.empty()) segments_[position] = {position, segment.end, std::move(formats)};
      }
      position = segment.end;
      // Only the answer 2 asks for another segment: ends of 100 and 250 answered with 2 and 0 give
      // 0 to 100 and 100 to 250, and the walk is over.
      if (answer != 2) break;
    }
    // With nothing kept, the release that matches the set-up is sent here, while module_ is still
    // set; SetUp empties it next.
    if (segments_.empty())
      module_->CallEntry(RendererSequenceRelease, reinterpret_cast<std::intptr_t>(&working), 0);
    else
      info_.privateData = working.privateData;
  }

  std::vector<PixelFormat> SegmentFormats(const RendererSequenceInfo& working,
                                          const RendererSegmentInfo& segment) {
    std::vector<PixelFormat> formats;
    for (std::int32_t index = 0; index < accelerated_sequence_testing::kMaxFormats; ++index) {
      // A fresh copy for each query, so what the plug-in changes in one does not carry over to the
      // next.
      RendererSequenceInfo copy = working;
      RendererFormatQuery query{segment, index, kNoFormat};
      const std::int32_t answer =
          module_->CallEntry(RendererSegmentFormat, reinterpret_cast<std::intptr_t>(&copy),
                             reinterpret_cast<std::intptr_t>(&query));
      if (answer >= 0 && query.pixelFormat != kNoFormat)
        formats.push_back(PQ::SDKToJQPixelFormat(query.pixelFormat));
      // The answer 5 means there are more formats: answers 5, 5 and 0 with three formats filled in
      // list all three. kMaxFormats bounds a plug-in that never stops.
      if (answer != 5) break;
    }
    return formats;
  }

  std::atomic<std::int32_t> references_{0};
  std::mutex mutex_;
  KWB::InterfaceRef<IAcceleratedRendererModule> module_;
  KWB::InterfaceRef<TimelineSuiteObject> timeline_;
  AcceleratedSegmentMap segments_;
  RendererSequenceInfo info_{};
  // Requests whose client has not been told yet. An id found in awaiting_ but not here was
  // cancelled and waits only for the plug-in.
  std::map<std::int32_t, Request> requests_;
  std::map<std::int32_t, KWB::InterfaceRef<IAcceleratedSequenceRenderer>> awaiting_;
};

}  // namespace

KWB::InterfaceRef<TimelineSuiteObject> CreateTimelineSuiteObject() { return TimelineSuiteObject::Create(); }

KWB::InterfaceRef<IAcceleratedSequenceRenderer> CreateAcceleratedSequenceRenderer(
    const KWB::InterfaceRef<IAcceleratedRendererModule>& module,
    const KWB::InterfaceRef<JQ::ISequence>& sequence, bool sequenceFlag) {
  if (!module || !module->IsLoaded() || !sequence) return {};
  // Held before set-up runs, so a failed or throwing SetUp deletes the renderer again.
  KWB::InterfaceRef<AcceleratedSequenceRenderer> renderer(new AcceleratedSequenceRenderer);
  if (!renderer->SetUp(module, sequence, sequenceFlag)) return {};
  return KWB::InterfaceRef<IAcceleratedSequenceRenderer>(renderer.Get());
}

KWB::InterfaceRef<IAcceleratedSequenceRenderer> CreateAcceleratedSequenceRenderer(
    const yulcore::utility::Guid& id, const KWB::InterfaceRef<JQ::ISequence>& sequence, bool sequenceFlag) {
  // An id no listed module has gives an empty module, which the overload above answers with an
  // empty renderer.
  return CreateAcceleratedSequenceRenderer(FindAcceleratedRendererModule(id), sequence, sequenceFlag);
}

}  // namespace QV
