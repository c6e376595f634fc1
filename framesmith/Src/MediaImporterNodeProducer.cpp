/*
 * Serves frames of an importer's media stream through the shared frame cache. The producer does
 * not read media itself: Prefetch hands out a MediaImporterNodePrefetcher, whose StartPrefetch
 * issues an asynchronous read and whose completion puts the frame into the cache, where Render
 * polls for it. The two sides meet through a frame ID derived from the same MakeFrameRequest
 * result, so time, size and pixel shape must be computed identically for both. Render therefore
 * depends on a prefetch having been started, or on the frame being cached already.
 */
#include "framesmith/Inc/MediaImporterNodeProducer.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "Pictline/SharedVideoFrameCache.h"
#include "base/Clock.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderFrameRequest.h"
#include "framesmith/Inc/RenderableNodeCommonImpl.h"
#include "framesmith/Inc/RenderableSource.h"
#include "framesmith/Src/NodeHashing.h"
#include "framesmith/Src/ProducerFaces.h"
#include "yulmediatypes/FrameRate.h"

namespace QV {
namespace {

// Render looks ten times and waits 10 ms after each miss, so it gives up after roughly 100 ms.
constexpr int kCacheLookups = 10;
constexpr std::int64_t kCacheWaitMicroseconds = 10000;

// Waits `microseconds` of the process clock.
void WaitOnProcessClock(std::int64_t microseconds) {
  struct Woken {
    std::mutex lock;
    std::condition_variable done;
    bool fired = false;
  };
  // The callback shares ownership of this state, so it stays valid even if the callback is still
  // finishing when this function returns.
  const auto woken = std::make_shared<Woken>();
  base::Timeout timeout(microseconds, [woken] {
    std::lock_guard<std::mutex> hold(woken->lock);
    woken->fired = true;
    woken->done.notify_all();
  });
  std::unique_lock<std::mutex> hold(woken->lock);
  woken->done.wait(hold, [&] { return woken->fired; });
}

// Reads the bits as unsigned, so a negative term becomes a large positive number: -1 counts as
// 4294967295.
double Term(std::int32_t value) { return static_cast<double>(static_cast<std::uint32_t>(value)); }

// The size and pixel shape the stream's video says, else the request's.
std::pair<ingesthub::MediaFrameSize, yulmediatypes::PixelAspectRatio> DeriveSourceFormat(
    const KWB::InterfaceRef<ingesthub::IMediaStream>& stream, const RenderParams& params) {
  // The request's values stand unless the video states a valid frame size; then the pixel shape
  // comes from the video too, or is square if unstated. The size returned is in the request's
  // scale and pixels, while the aspect stays the source's.
  ingesthub::MediaFrameSize size{static_cast<std::int32_t>(params.width),
                                 static_cast<std::int32_t>(params.height)};
  yulmediatypes::PixelAspectRatio aspect = params.pixelAspectRatio;
  if (stream) {
    const KWB::InterfaceRef<KWB::KWBUnknown> properties = stream->GetProperties();
    const auto video = QueryAs<ingesthub::IVideoMediaSourceProperties>(
        properties.Get(), ingesthub::kIID_IVideoMediaSourceProperties);
    if (video) {
      const auto frameSize = video->GetFrameSize();
      if (frameSize.IsValid()) {
        size = frameSize.Value();
        const auto shape = video->GetPixelAspectRatio();
        aspect = shape.IsValid() ? shape.Value() : yulmediatypes::kPixelAspectRatio_Square;
      }
    }
  }
  return {ComputeRequestSize(size, aspect, params), aspect};
}

// `t` on the source's frame grid, as a rational time.
ingesthub::MediaRationalTime ToRequestTime(const KWB::InterfaceRef<KWB::KWBUnknown>& properties,
                                           yulmediatypes::TickTime t) {
  const auto timing =
      QueryAs<ingesthub::IMediaSourceProperties>(properties.Get(), ingesthub::kIID_IMediaSourceProperties);
  if (!timing) throw KWB::NullInterfaceException();
  const auto rate = timing->GetFrameRate();
  // Times within one source frame collapse to a single request time; without a usable rate the
  // time passes unaligned.
  if (rate.IsValid() && rate.Value().GetTicksPerFrame() > 0) t = yulmediatypes::AlignToFrame(t, rate.Value());
  const yulmediatypes::RatioTime ratio = yulmediatypes::TimeToRatioTime(t);
  return {ratio.numerator, ratio.denominator};
}

class MediaImporterNode final : public RenderableNodeMediaImporterImpl {
 public:
  explicit MediaImporterNode(KWB::InterfaceRef<ingesthub::IMediaStream> stream)
      : RenderableNodeMediaImporterImpl(false, false), mStream(std::move(stream)) {}

  std::int32_t CreateProducer(RenderableNodeProducerRef& producer, const YW::TickTimeRange&,
                              const RenderParams&) override {
    MediaImporterNodeProducer::Create(producer, mStream, GetNodeID());
    return 0;
  }
  std::int32_t PrefetchOwnMedia(const YW::TickTimeRange& times, const RenderParams& params,
                                PrefetcherList& prefetchers) override {
    // A temporary producer suffices, as each prefetcher holds the source itself. The cast below
    // holds because Create makes exactly this type.
    RenderableNodeProducerRef producer;
    MediaImporterNodeProducer::Create(producer, mStream, GetNodeID());
    static_cast<MediaImporterNodeProducer*>(producer.Get())->Prefetch(times, params, prefetchers);
    return 0;
  }

 private:
  KWB::InterfaceRef<ingesthub::IMediaStream> mStream;
};

}  // namespace

// Scales the source size and converts its width to the request's pixel shape: 1440 wide at 4/3
// into square pixels at full scale gives 1920. Height needs no shape change.
ingesthub::MediaFrameSize ComputeRequestSize(const ingesthub::MediaFrameSize& size,
                                             const yulmediatypes::PixelAspectRatio& aspect,
                                             const RenderParams& params) {
  const double denominator = Term(params.pixelAspectRatio.numerator) * Term(aspect.denominator);
  // A pixel shape without a ratio counts as square.
  const float ratio = denominator == 0
                          ? 1.0f
                          : static_cast<float>(Term(aspect.numerator) *
                                               Term(params.pixelAspectRatio.denominator) / denominator);
  // Sizes come from plug-ins: a value past the 32-bit range is held to it
  // rather than converted out of range.
  const auto toInt = [](double value) {
    return static_cast<std::int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
  };
  auto w = toInt(size.width * params.horizontalScale() * ratio + 0.5);
  const auto h = toInt(size.height * params.verticalScale() + 0.5);
  // An odd width is made even if the request's width is even and the result is below both widths:
  // 481 from 1924 at 0.25 becomes 482 for a 960-wide request.
  if (w % 2 != 0 && params.width % 2 == 0 && w < size.width && w < static_cast<std::int32_t>(params.width))
    ++w;
  return {w, h};
}

void CreateMediaImporterNode(YW::RenderableNodeRef& out,
                             const KWB::InterfaceRef<ingesthub::IMediaStream>& stream) {
  auto node = MakeNode<MediaImporterNode>(stream);
  // The node is built from a stream alone, so its clip settings get fixed texts. The flag is
  // handed to SetParameter; speed, direction and frame blending pass false.
  const struct {
    const char* key;
    const char* text;
    bool hashed;
  } kParameters[] = {
      {"MediaNode::MediaStreamGroup", "0", true},
      {"MediaNode::MediaIsDraft", "0", true},
      {"MediaNode::MediaModState", "", true},
      {"MediaNode::MediaIsOffline", "0", true},
      {"MediaNode::TrackItemIsMuted", "0", true},
      {"MediaNode::ClipSpeed", "1", false},
      {"MediaNode::ClipBackwards", "0", false},
      {"MediaNode::StreamFrameBlend", "0", false},
      {"MediaNode::ClipScaleToFrameSize", "0", true},
      {"MediaNode::StreamReverseFieldDominance", "0", true},
      {"MediaNode::DeinterlaceAlways", "0", true},
      {"MediaNode::RemoveFlicker", "0", true},
      {"MediaNode::InterlaceConsecutiveFrames", "0", true},
  };
  for (const auto& p : kParameters) node->SetParameter(KWB::ImmutableString(p.key), p.text, p.hashed);
  node->Finalize();
  out = YW::RenderableNodeRef(node.Get());
}

MediaImporterNodeProducer::MediaImporterNodeProducer(KWB::InterfaceRef<ingesthub::IMediaStream> stream,
                                                     const com::GUID& nodeID)
    : mStream(std::move(stream)), mNodeID(nodeID) {}

void MediaImporterNodeProducer::Create(RenderableNodeProducerRef& out,
                                       const KWB::InterfaceRef<ingesthub::IMediaStream>& stream,
                                       const com::GUID& nodeID) {
  out = RenderableNodeProducerRef(new MediaImporterNodeProducer(stream, nodeID));
}

std::int32_t MediaImporterNodeProducer::Release() {
  // The count is read once into a local, because no member may be touched after `delete this`.
  const std::int32_t left = --mReferences;
  if (left == 0) delete this;
  return left;
}

std::int32_t MediaImporterNodeProducer::QueryInterface(const com::GUID& iid, void** object) {
  return producer_detail::QueryProducerFaces(this, iid, object);
}

// Empty when there is no stream or its first source offers no video interface; callers test for
// that.
KWB::InterfaceRef<ingesthub::IVideoMediaSource> MediaImporterNodeProducer::VideoSource() const {
  if (!mStream) return {};
  const KWB::InterfaceRef<ingesthub::IMediaSource> source = mStream->GetMediaSource(0);
  return QueryAs<ingesthub::IVideoMediaSource>(source.Get(), ingesthub::kIID_IVideoMediaSource);
}

// Shared by Render, GetFrameHash and Prefetch, so that all three name the same frame for the same
// arguments. With no stream or video source it falls back to the request's size and shape at time
// 0/1.
MediaImporterFrameRequest MediaImporterNodeProducer::MakeFrameRequest(const YW::TickTimeRange& times,
                                                                      const RenderParams& params) const {
  const auto [size, aspect] = DeriveSourceFormat(mStream, params);
  const KWB::InterfaceRef<ingesthub::IVideoMediaSource> video = VideoSource();
  MediaImporterFrameRequest request;
  if (!mStream || !video) {
    request.size = {static_cast<std::int32_t>(params.width), static_cast<std::int32_t>(params.height)};
    request.aspect = params.pixelAspectRatio;
    request.time = {0, 1};
    return request;
  }
  const auto source = RequireAs<ingesthub::IMediaSource>(video.Get(), ingesthub::kIID_IMediaSource);
  request.time = ToRequestTime(source->GetProperties(), Earlier(times));
  request.size = size;
  request.aspect = aspect;
  return request;
}

// Does not start a read; it waits for one begun by a prefetcher to reach the cache. The calling
// thread blocks between lookups, and -1 means no video source or no frame in time.
std::int32_t MediaImporterNodeProducer::Render(const YW::TickTimeRange& times, const RenderParams& params,
                                               YW::VideoFrameRef& out) {
  const MediaImporterFrameRequest request = MakeFrameRequest(times, params);
  const KWB::InterfaceRef<ingesthub::IVideoMediaSource> video = VideoSource();
  if (!video) return -1;
  yulcore::utility::Guid id;
  video->GetFrameID(request.time, request.size, request.aspect, &id);
  for (int lookup = 0; lookup < kCacheLookups; ++lookup) {
    out = PQ::SharedVideoFrameCache::RetrieveFromCache(id.Value());
    if (out) return 0;
    WaitOnProcessClock(kCacheWaitMicroseconds);
  }
  return -1;
}

// Combines the node, the source's frame ID and the request's shape. Without a video source the ID
// keeps its initial value, and a hash is still returned.
com::GUID MediaImporterNodeProducer::GetFrameHash(const YW::TickTimeRange& times,
                                                  const RenderParams& params) {
  using namespace node_detail;
  const MediaImporterFrameRequest request = MakeFrameRequest(times, params);
  yulcore::utility::Guid id;
  if (const KWB::InterfaceRef<ingesthub::IVideoMediaSource> video = VideoSource())
    video->GetFrameID(request.time, request.size, request.aspect, &id);
  KWB::HashValue hash = SeedHash("MediaImporterNode frame hash");
  MixHashGuid(hash, mNodeID);
  MixHashGuid(hash, id.Value());
  MixHashRequestShape(hash, params);
  return hash.AsGuid();
}

// Adds one prefetcher, not yet started, or none without a video source; both cases return 0.
std::int32_t MediaImporterNodeProducer::Prefetch(
    const YW::TickTimeRange& times, const RenderParams& params,
    std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>& prefetchers) {
  const MediaImporterFrameRequest request = MakeFrameRequest(times, params);
  if (const KWB::InterfaceRef<ingesthub::IVideoMediaSource> video = VideoSource()) {
    const auto prefetcher = MediaImporterNodePrefetcher::Create(video, request);
    prefetchers.push_back(KWB::InterfaceRef<KWB::KWBUnknown>(prefetcher.Get()));
  }
  return 0;
}

// The frame ID is worked out once here and then used for the cache lookups, the read and the
// dependency, so they agree. An empty source throws.
MediaImporterNodePrefetcher::MediaImporterNodePrefetcher(
    KWB::InterfaceRef<ingesthub::IVideoMediaSource> source, const MediaImporterFrameRequest& request)
    : mSource(std::move(source)), mRequest(request) {
  if (!mSource) throw KWB::NullInterfaceException();
  yulcore::utility::Guid id;
  mSource->GetFrameID(mRequest.time, mRequest.size, mRequest.aspect, &id);
  mFrameID = id.Value();
}

KWB::InterfaceRef<MediaImporterNodePrefetcher> MediaImporterNodePrefetcher::Create(
    const KWB::InterfaceRef<ingesthub::IVideoMediaSource>& source, const MediaImporterFrameRequest& request) {
  return KWB::InterfaceRef<MediaImporterNodePrefetcher>(new MediaImporterNodePrefetcher(source, request));
}

MediaImporterNodePrefetcher::~MediaImporterNodePrefetcher() {
  if (mDependencyRegistered) PQ::SharedVideoFrameCache::UnregisterDependencyOnFrame(mFrameID);
}

std::int32_t MediaImporterNodePrefetcher::Release() {
  const std::int32_t left = --mReferences;
  if (left == 0) delete this;
  return left;
}

// Both accepted interfaces return the same KWBUnknown pointer, with a reference added for the
// caller. AdoptGraphPrefetcher asks for the prefetch interface before casting down to this class.
std::int32_t MediaImporterNodePrefetcher::QueryInterface(const com::GUID& iid, void** object) {
  if (iid != kIID_IMediaImporterNodePrefetch && iid != KWB::kIID_KWBUnknown) {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  *object = static_cast<KWB::KWBUnknown*>(this);
  AddRef();
  return 0;
}

std::int32_t MediaImporterNodePrefetcher::StartPrefetch() {
  // The dependency is registered before the lookup, and the flag keeps repeated starts from
  // registering twice against the single unregistration in the destructor.
  if (mFrameID != com::GUID{} && !mDependencyRegistered) {
    PQ::SharedVideoFrameCache::RegisterDependencyOnFrame(mFrameID);
    mDependencyRegistered = true;
  }
  if (PQ::SharedVideoFrameCache::RetrieveFromCache(mFrameID)) return 0;
  // A read already under way delivers this frame; a second would be read
  // for nothing.
  if (mOutstanding.exchange(true)) return 0;
  // The handler holds a reference to the prefetcher, so the object outlives a read whose owner has
  // already let go.
  const KWB::InterfaceRef<MediaImporterNodePrefetcher> self(this);
  ingesthub::IVideoMediaSource::FrameReadHandler handler =
      [self](std::int64_t, KWB::InterfaceRef<YW::IVideoFrame> frame, yulcore::utility::Guid id,
             std::int32_t result) { self->OnFrameArrived(frame, id, result); };
  std::int64_t handle = 0;
  const std::int32_t result =
      mSource->ReadFrame(mRequest.time, mRequest.size, mRequest.aspect, std::move(handler),
                         yulcore::utility::Guid(mFrameID), &handle);
  if (result < 0) {
    mOutstanding = false;
    return result;
  }
  // The completion may already have run and ended the read: its handle is
  // then kept by no one.
  std::lock_guard<std::mutex> hold(mHandleLock);
  if (mOutstanding) mRequestHandle = handle;
  return result;
}

void MediaImporterNodePrefetcher::OnFrameArrived(const KWB::InterfaceRef<YW::IVideoFrame>& frame,
                                                 const yulcore::utility::Guid& id, std::int32_t result) {
  {
    // The lock pairs with the end of StartPrefetch: whichever runs second sees the other's change,
    // so a finished read leaves no handle for CancelPrefetch. It is released before the cache is
    // touched.
    std::lock_guard<std::mutex> hold(mHandleLock);
    mRequestHandle = 0;
    mOutstanding = false;
  }
  // A failed, empty or mismatched read is dropped without notice; unless the cache gets the frame
  // another way, Render then runs out of lookups and GetPrefetchedFrame reports it unavailable.
  if (result >= 0 && frame && id.Value() == mFrameID)
    PQ::SharedVideoFrameCache::InsertIntoCache(YW::VideoFrameRef(frame.Get()), mFrameID, 10);
}

std::int32_t MediaImporterNodePrefetcher::GetPrefetchedFrame(YW::VideoFrameRef& out) {
  // A zero ID counts as no frame. Nothing waits here: a read still under way also gives
  // Unavailable.
  if (mFrameID == com::GUID{}) return kRenderResult_Unavailable;
  out = PQ::SharedVideoFrameCache::RetrieveFromCache(mFrameID);
  return out ? 0 : kRenderResult_Unavailable;
}

std::int32_t MediaImporterNodePrefetcher::CancelPrefetch() {
  // Loaded once so the test and the cancel use the same handle; zero means no handle is recorded.
  // `mOutstanding` is left for OnFrameArrived to clear.
  const std::int64_t handle = mRequestHandle.load();
  return handle != 0 ? mSource->CancelRead(handle) : 0;
}

}  // namespace QV
