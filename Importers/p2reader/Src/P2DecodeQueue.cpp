/*
 * Queues frame requests and serves them from runs of the host's work suite. Enqueue stores a copy
 * and asks for a run; a run is not tied to its request but takes whichever is at the front, then
 * Decode checks the cache, reads, decodes and adds the frame. Each accepted run holds a reference
 * that Work drops. The deque and the per-file decode counts share one lock, which is what lets
 * CancelFile wait reliably.
 */
#include "P2DecodeQueue.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "KWBFoundation/InterfaceRef.h"
#include "NativeFrame.h"

namespace p2reader {

namespace {

// The work suite of the first queue made with one, for the process.
std::atomic<const CvThreadedWorkSuite*> theWorkSuite{nullptr};

// This address identifies a file for cancelling and counting; requests without a segment share the
// null key.
const void* FileOf(const P2DecodeRequest& request) {
  return request.segment != nullptr ? request.segment->videoSource.get() : nullptr;
}

}  // namespace

P2DecodeQueue* P2DecodeQueue::Create(const CvThreadedWorkSuite* workSuite) {
  auto* queue = new (std::nothrow) P2DecodeQueue();
  if (queue == nullptr) throw KWB::NullInterfaceException();
  queue->AddRef();
  const CvThreadedWorkSuite* none = nullptr;
  // Stored only while no suite is set, so a later queue given a different suite, or none, still
  // uses the first one.
  if (workSuite != nullptr) theWorkSuite.compare_exchange_strong(none, workSuite);
  const CvThreadedWorkSuite* suite = theWorkSuite.load();
  if (suite != nullptr && suite->RegisterWork(&P2DecodeQueue::Work, queue, &queue->workId_) != 0)
    queue->workId_ = 0;
  return queue;
}

P2DecodeQueue::~P2DecodeQueue() {
  // Only reached after Shutdown, or for a queue that never ran.
  const CvThreadedWorkSuite* suite = theWorkSuite.load();
  if (workId_ != 0 && suite != nullptr) suite->UnregisterWork(workId_);
}

std::int32_t P2DecodeQueue::AddRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

std::int32_t P2DecodeQueue::Release() {
  // The release and acquire ordering makes every other holder's writes visible to the thread that
  // deletes the queue.
  const std::int32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

std::int32_t P2DecodeQueue::QueryInterface(const com::GUID& iid, void** object) {
  if (object == nullptr) return KWB::kResult_NoInterface;
  if (iid == kIID_P2DecodeQueue || iid == KWB::kIID_KWBUnknown) {
    AddRef();
    *object = this;
    return 0;
  }
  *object = nullptr;
  return KWB::kResult_NoInterface;
}

P2DecodeQueue* P2DecodeQueue::NewReference() {
  AddRef();
  return this;
}

void P2DecodeQueue::Enqueue(const P2DecodeRequest& request) {
  {
    // The lock is let go before QueueWork, so a run that starts at once can take it.
    KWB::CriticalSection::Lock hold(lock_);
    requests_.push_back(request);
  }
  const CvThreadedWorkSuite* suite = theWorkSuite.load();
  if (suite == nullptr || workId_ == 0) return;
  // The run's own reference, dropped when it has run.
  AddRef();
  // The reference is taken before queueing because the run may finish before QueueWork returns. If
  // the suite refuses, Work will not drop it, so it is dropped here.
  if (suite->QueueWork(workId_) != 0) Release();
}

// A decode already started is not stopped. The run queued for the withdrawn request still comes
// and takes another request or finds none.
void P2DecodeQueue::CancelRequest(const P2DecodeRequest& request) {
  KWB::CriticalSection::Lock hold(lock_);
  const void* file = FileOf(request);
  const auto found = std::find_if(requests_.begin(), requests_.end(), [&](const P2DecodeRequest& queued) {
    return FileOf(queued) == file && queued.frame == request.frame;
  });
  if (found != requests_.end()) requests_.erase(found);
}

void P2DecodeQueue::CancelFile(const void* videoSource) {
  // The wait releases this lock while it sleeps; RunOnce needs it to lower the count.
  std::unique_lock<KWB::CriticalSection> hold(lock_);
  requests_.erase(
      std::remove_if(requests_.begin(), requests_.end(),
                     [&](const P2DecodeRequest& queued) { return FileOf(queued) == videoSource; }),
      requests_.end());
  // Only this file's decodes: other files may keep the queue busy for ever.
  decoded_.wait(hold, [&] {
    const auto running = decoding_.find(videoSource);
    return running == decoding_.end() || running->second == 0;
  });
}

void P2DecodeQueue::Shutdown() {
  {
    // Must be released before UnregisterWork: the runs waited for there take this lock themselves,
    // so holding it would deadlock.
    KWB::CriticalSection::Lock hold(lock_);
    requests_.clear();
  }
  const CvThreadedWorkSuite* suite = theWorkSuite.load();
  // The suite waits for the runs queued or running; they find nothing left
  // and drop their references.
  if (workId_ != 0 && suite != nullptr) suite->UnregisterWork(workId_);
  // Keeps the destructor from unregistering a second time and Enqueue from asking for further
  // runs.
  workId_ = 0;
}

std::size_t P2DecodeQueue::Pending() {
  KWB::CriticalSection::Lock hold(lock_);
  return requests_.size();
}

void P2DecodeQueue::Work(void* context) {
  auto* queue = static_cast<P2DecodeQueue*>(context);
  queue->RunOnce();
  queue->Release();
}

void P2DecodeQueue::RunOnce() {
  P2DecodeRequest request;
  {
    KWB::CriticalSection::Lock hold(lock_);
    if (requests_.empty()) return;
    request = requests_.front();
    requests_.pop_front();
    // Raised under the same lock as the removal, so CancelFile sees a request either queued or
    // counted, never in between.
    ++decoding_[FileOf(request)];
  }
  try {
    Decode(request);
  } catch (...) {
    // A frame that could not be made is simply not cached.
  }
  KWB::CriticalSection::Lock hold(lock_);
  // The key is worked out again from the segment, so its `videoSource` must not change while a
  // decode runs. The catch above ensures that this point is reached; a count left raised would
  // keep CancelFile waiting.
  const auto running = decoding_.find(FileOf(request));
  if (--running->second == 0) decoding_.erase(running);
  decoded_.notify_all();
}

void P2DecodeQueue::Decode(const P2DecodeRequest& request) {
  if (request.segment == nullptr || request.cacheSuite == nullptr || request.suites.creator == nullptr ||
      request.suites.cpix == nullptr)
    return;
  const CvCPixCacheFormat wanted{request.size.width, request.size.height, request.size.pixelFormat};
  CvCPixHandle frame = nullptr;
  // A result of 0 means the frame is already cached, so only the handle obtained here has to be
  // given back.
  if (request.cacheSuite->GetFrame(request.fileReference, request.streamIndex, request.frame, 1, &wanted,
                                   &frame, nullptr, 0) == 0) {
    if (frame != nullptr) request.suites.cpix->Dispose(frame);
    return;
  }
  frame = nullptr;
  const std::uint32_t within = FrameWithinSegment(*request.segment, request.frame, request.doubleNumbering);
  std::int32_t result;
  if (request.decoder == nullptr) {
    // DV holds the file lock for the whole production, since reading and making the frame are one
    // call. The AVC-Intra branch holds it only for the read, so another run can read while this
    // one decodes.
    KWB::CriticalSection::Lock hold(*request.lock, "P2DecodeQueue::Decode");
    result = ProduceDVFrame(request.suites, *request.segment, within, request.size, request.clip, &frame);
  } else {
    std::vector<std::uint8_t> unit;
    {
      KWB::CriticalSection::Lock hold(*request.lock, "P2DecodeQueue::Decode");
      result = ReadNativeFrame(*request.segment, within, request.clip.frameBytes, &unit);
    }
    if (result == 0) {
      // Requests share the decoder's state, so decodes take turns. The file lock is already free
      // here; the two are never held together.
      KWB::CriticalSection::Lock decoding(request.decoder->lock);
      result = DecodeAvcIntraFrame(request.suites, request.decoder->state, unit, within, request.full,
                                   request.size.pixelFormat, request.clip.aspect.numerator,
                                   request.clip.aspect.denominator, &frame);
    }
  }
  if (result != 0 || frame == nullptr) return;
  request.cacheSuite->AddFrame(request.fileReference, request.streamIndex, frame, request.frame, nullptr, 0);
  // The cache keeps its own hold on the frame.
  request.suites.cpix->Dispose(frame);
}

}  // namespace p2reader
