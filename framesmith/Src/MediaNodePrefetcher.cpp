#include "framesmith/Inc/MediaNodePrefetcher.h"

#include <cmath>
#include <map>
#include <mutex>

#include "KWBFoundation/KWBUnknown.h"
#include "Pictline/SharedVideoFrameCache.h"
#include "Stackroot/VideoSegmentNode.h"
#include "Tapewell/RenderableCutlist.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/VideoSourcePrefetcher.h"

namespace QV {

namespace {

constexpr std::int32_t kCachePriority = 10;

// Prefetchers waiting for each frame; the first one fetches. While its
// read on the video-source prefetcher's executor is under way the frame is
// marked as being read, so that no prefetcher of it reads it a second time
// meanwhile.
class InFlightTable {
 public:
  // True for the first waiter.
  bool Add(const com::GUID& id) {
    std::lock_guard lock(mutex_);
    return ++entries_[id].count == 1;
  }
  // True for the last waiter.
  bool Remove(const com::GUID& id) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) return false;
    if (--found->second.count != 0) return false;
    entries_.erase(found);
    return true;
  }
  // Marks the frame as being read; the token ends that read alone (a later
  // read of the same frame has a token of its own).
  std::uint64_t BeginRead(const com::GUID& id) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) return 0;
    found->second.read = ++reads_;
    return found->second.read;
  }
  void EndRead(const com::GUID& id, std::uint64_t token) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found != entries_.end() && found->second.read == token) found->second.read = 0;
  }
  bool Reading(const com::GUID& id) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    return found != entries_.end() && found->second.read != 0;
  }
  std::uint32_t Count(const com::GUID& id) {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    return found == entries_.end() ? 0 : found->second.count;
  }
  std::size_t Size() {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  struct Entry {
    std::uint32_t count = 0;
    // The token of the read under way; 0 none.
    std::uint64_t read = 0;
  };
  std::mutex mutex_;
  std::map<com::GUID, Entry, YW::GuidLess> entries_;
  std::uint64_t reads_ = 0;
};

InFlightTable& Table() {
  static InFlightTable table;
  return table;
}

bool IsNull(const com::GUID& id) { return id == com::GUID{}; }

}  // namespace

std::shared_ptr<MediaNodePrefetcher> MediaNodePrefetcher::CreateFor(
    const KWB::InterfaceRef<JQ::Deprecated::IVideoSource>& source, const JQ::FrameFormat& format,
    yulmediatypes::TickTime time, const YW::BinaryData& settings) {
  if (!source) return {};
  const auto async =
      QueryAs<JQ::Deprecated::IAsyncVideoSource>(source.Get(), JQ::Deprecated::kIID_IAsyncVideoSource);
  const bool servesRequests = source->SupportsFrameRequests(settings);
  const bool fetchesAsync = async && async->SupportsAsyncIO();
  if (!servesRequests && !fetchesAsync) return {};
  return std::shared_ptr<MediaNodePrefetcher>(new MediaNodePrefetcher(source, format, time, settings));
}

MediaNodePrefetcher::MediaNodePrefetcher(const KWB::InterfaceRef<JQ::Deprecated::IVideoSource>& source,
                                         const JQ::FrameFormat& format, yulmediatypes::TickTime time,
                                         const YW::BinaryData& settings)
    : mVideoSource(source),
      mFormat(format),
      mTime(time),
      mOpaqueData(settings),
      mFetchResult(std::make_shared<std::atomic<std::int32_t>>(0)) {
  mAsyncSource =
      QueryAs<JQ::Deprecated::IAsyncVideoSource>(source.Get(), JQ::Deprecated::kIID_IAsyncVideoSource);
  if (mAsyncSource && !mAsyncSource->SupportsAsyncIO()) mAsyncSource = {};
  mFrameID = mVideoSource->GetFrameIdentifier(mTime, mFormat, mOpaqueData).Value();
}

MediaNodePrefetcher::~MediaNodePrefetcher() {
  // A prefetcher let go without taking its frame or cancelling still holds
  // its count; left there, the frame would never be fetched again.
  GiveBackInFlight();
  if (mDependencyRegistered) PQ::SharedVideoFrameCache::UnregisterDependencyOnFrame(mFrameID);
}

void MediaNodePrefetcher::GiveBackInFlight() {
  if (!mInFlight) return;
  mInFlight = false;
  Table().Remove(mFrameID);
}

std::int32_t MediaNodePrefetcher::StartPrefetch() {
  if (IsNull(mFrameID)) {
    // Nothing to share or cache under: only an asynchronous face can read
    // ahead; the frame is read when asked for.
    if (mAsyncSource && !mFrame) return mAsyncSource->RequestFrameAsync(mTime, mFormat, nullptr);
    return 0;
  }
  if (!mDependencyRegistered) {
    PQ::SharedVideoFrameCache::RegisterDependencyOnFrame(mFrameID);
    mDependencyRegistered = true;
  }
  if (!mFrame) mFrame = PQ::SharedVideoFrameCache::RetrieveFromCache(mFrameID);
  // One count per prefetcher: a second start while the first is still
  // outstanding joins nothing new.
  if (mFrame || mInFlight) return 0;
  mInFlight = true;
  if (!Table().Add(mFrameID)) return 0;
  if (mAsyncSource) return mAsyncSource->RequestFrameAsync(mTime, mFormat, nullptr);
  std::shared_ptr<std::atomic<std::int32_t>> slot = mFetchResult;
  const com::GUID id = mFrameID;
  const std::uint64_t read = Table().BeginRead(id);
  PrefetchVideoSourceFrame(mTime, mVideoSource, mFormat, mOpaqueData, mFrameID,
                           [slot, id, read](std::int32_t result) {
                             if (result < 0) slot->exchange(result);
                             Table().EndRead(id, read);
                           });
  return 0;
}

std::int32_t MediaNodePrefetcher::GetPrefetchedFrame(YW::VideoFrameRef& out) {
  out = {};
  if (mFrame) {
    out = mFrame;
    return 0;
  }
  if (!IsNull(mFrameID)) {
    mFrame = PQ::SharedVideoFrameCache::RetrieveFromCache(mFrameID);
    if (mFrame) {
      GiveBackInFlight();
      out = mFrame;
      return 0;
    }
    // The read under way files the frame in the cache (or fails) soon:
    // reading it here as well would read it twice.
    if (Table().Reading(mFrameID)) return kPrefetchResult_NotReady;
  }
  if (!mVideoSource) throw KWB::NullInterfaceException();
  const std::int32_t read = mVideoSource->GetCachedFrame(mTime, mFormat, mOpaqueData, mFrame);
  if (read < 0 || !mFrame) {
    mFrame = {};
    const std::int32_t failed = mFetchResult->load();
    if (failed < 0) return failed;
    return read < 0 ? read : kRenderResult_Unavailable;
  }
  if (!IsNull(mFrameID)) {
    PQ::SharedVideoFrameCache::InsertIntoCache(mFrame, mFrameID, kCachePriority);
    GiveBackInFlight();
  }
  out = mFrame;
  return 0;
}

void MediaNodePrefetcher::CancelPrefetch() {
  if (!mFrame) {
    const bool holder = mInFlight || IsNull(mFrameID);
    mInFlight = false;
    const bool last = IsNull(mFrameID) || (holder && Table().Remove(mFrameID));
    if (holder && last && mAsyncSource) mAsyncSource->CancelFrameRequest(mTime, mFormat, nullptr);
  } else {
    GiveBackInFlight();
    mFrame = {};
  }
  if (mDependencyRegistered) {
    PQ::SharedVideoFrameCache::UnregisterDependencyOnFrame(mFrameID);
    mDependencyRegistered = false;
  }
}

bool MediaNodePrefetcher::WaitForPrefetch(double seconds) {
  return mAsyncSource && mAsyncSource->WaitForFrame(mTime, mFormat, seconds);
}

std::shared_ptr<MediaNodePrefetcher> MakeMediaPrefetcher(
    const JQ::ImportedVideoSegmentNode& segment, yulmediatypes::RenderQuality quality,
    std::uint32_t fieldType, yulmediatypes::TickTime time, const JQ::FrameRect& fitRect,
    const yulmediatypes::PixelAspectRatio& aspect, const yulmediatypes::PixelFormat& format) {
  if (!segment.GetMedia() || !segment.GetVideoStream()) throw KWB::NullInterfaceException();
  const KWB::InterfaceRef<JQ::Deprecated::IVideoSource> source = segment.GetVideoStream()->GetVideoSource();
  if (!source) throw KWB::NullInterfaceException();
  const auto sourceTime = static_cast<yulmediatypes::TickTime>(
      std::llround(static_cast<double>(time) * segment.GetSpeedFactor()));
  JQ::FrameFormat wanted;
  wanted.pixelFormat = format;
  wanted.rect = fitRect;
  wanted.pixelAspectRatio = aspect;
  wanted.fieldType = static_cast<yulmediatypes::FieldType>(fieldType);
  wanted.renderQuality = quality;
  // The render service reads a segment's frames without settings of its own.
  const YW::BinaryData settings;
  source->GetSourceFrameFormat(time, wanted, settings);
  return MediaNodePrefetcher::CreateFor(source, wanted, sourceTime, settings);
}

std::uint32_t MediaNodePrefetcher::InFlightCount(const com::GUID& id) { return Table().Count(id); }
std::size_t MediaNodePrefetcher::InFlightFrameCount() { return Table().Size(); }

KWB::InterfaceRef<KWB::KWBUnknown> MediaNodePrefetchObject::Wrap(
    std::shared_ptr<MediaNodePrefetcher> prefetcher) {
  if (!prefetcher) return {};
  return KWB::InterfaceRef<KWB::KWBUnknown>(new MediaNodePrefetchObject(std::move(prefetcher)));
}

std::shared_ptr<MediaNodePrefetcher> MediaNodePrefetchObject::Unwrap(
    const KWB::InterfaceRef<KWB::KWBUnknown>& object) {
  void* face = nullptr;
  if (!object || object->QueryInterface(kIID_IMediaNodePrefetch, &face) != 0 || face == nullptr) return {};
  auto* holder = static_cast<MediaNodePrefetchObject*>(static_cast<KWB::KWBUnknown*>(face));
  std::shared_ptr<MediaNodePrefetcher> prefetcher = holder->prefetcher_;
  holder->Release();
  return prefetcher;
}

std::int32_t MediaNodePrefetchObject::Release() {
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

std::int32_t MediaNodePrefetchObject::QueryInterface(const com::GUID& iid, void** object) {
  if (iid != kIID_IMediaNodePrefetch && iid != KWB::kIID_KWBUnknown) {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  *object = static_cast<KWB::KWBUnknown*>(this);
  AddRef();
  return 0;
}

}  // namespace QV
