#include "framesmith/Inc/MediaNodePrefetcher.h"

#include <map>
#include <mutex>

#include "KWBFoundation/KWBUnknown.h"
#include "Pictline/SharedVideoFrameCache.h"
#include "Tapewell/RenderableCutlist.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/VideoSourcePrefetcher.h"

namespace QV {

namespace {

constexpr std::int32_t kCachePriority = 10;

// Prefetchers waiting for each frame; the first one fetches.
class InFlightTable {
 public:
  // True for the first waiter.
  bool Add(const com::GUID& id) {
    std::lock_guard lock(mutex_);
    return ++counts_[id] == 1;
  }
  // True for the last waiter.
  bool Remove(const com::GUID& id) {
    std::lock_guard lock(mutex_);
    const auto found = counts_.find(id);
    if (found == counts_.end()) return false;
    if (--found->second != 0) return false;
    counts_.erase(found);
    return true;
  }
  std::uint32_t Count(const com::GUID& id) {
    std::lock_guard lock(mutex_);
    const auto found = counts_.find(id);
    return found == counts_.end() ? 0 : found->second;
  }
  std::size_t Size() {
    std::lock_guard lock(mutex_);
    return counts_.size();
  }

 private:
  std::mutex mutex_;
  std::map<com::GUID, std::uint32_t, YW::GuidLess> counts_;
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
  PrefetchVideoSourceFrame(mTime, mVideoSource, mFormat, mOpaqueData, mFrameID, [slot](std::int32_t result) {
    if (result < 0) slot->exchange(result);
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
