/*
 * Runs waveform requests one after another on the shared executor and makes the buffers they fill.
 * QueueRequest starts a chain of tasks if none is under way; RunNext executes one request and
 * posts itself again while others wait. The lock guards the waiting list and the flag that says a
 * chain exists, and it is never held while a request executes.
 */
#include "Soundmill/AudioWaveformQueue.h"

#include <utility>

#include "Tapewell/CountedObject.h"
#include "base/Executor.h"

namespace KZ {

namespace {

// The counters and flags are atomic, so drawer and worker can use them without a lock.
class AudioWaveformBuffer final : public YW::CountedObject<IAudioWaveformBuffer, kIID_IAudioWaveformBuffer> {
 public:
  std::vector<std::vector<std::uint32_t>>& GetChannels() override { return channels_; }
  std::uint32_t GetPointCount() override {
    return channels_.empty() ? 0 : static_cast<std::uint32_t>(channels_[0].size());
  }
  std::uint32_t GetValidPointCount() override { return valid_.load(); }
  void SetValidPointCount(std::uint32_t count) override { valid_.store(count); }
  // A buffer without points never counts as finished, although 0 of 0 would compare as filled.
  bool IsFinished() override { return GetPointCount() != 0 && valid_.load() >= GetPointCount(); }
  bool IsWanted() override { return wanted_.load(); }
  void SetWanted(bool wanted) override { wanted_.store(wanted); }
  bool IsPending() override { return pending_.load(); }
  void SetPending(bool pending) override { pending_.store(pending); }
  bool HasSamplesPerPointMark() override { return mark_.load(); }
  void SetSamplesPerPointMark(bool mark) override { mark_.store(mark); }
  KWB::ImmutableString GetStation() override {
    std::lock_guard hold(lock_);
    return station_;
  }
  void SetStation(const KWB::ImmutableString& station) override {
    std::lock_guard hold(lock_);
    station_ = station;
  }
  std::uint32_t GetIdentification() override { return identification_.load(); }
  void SetIdentification(std::uint32_t identification) override { identification_.store(identification); }

 private:
  std::vector<std::vector<std::uint32_t>> channels_;
  std::atomic<std::uint32_t> valid_{0};
  std::atomic<bool> wanted_{true}, pending_{false}, mark_{false};
  std::atomic<std::uint32_t> identification_{0};
  // Guards only the station, which is a string object and not an atomic.
  std::mutex lock_;
  KWB::ImmutableString station_;
};

}  // namespace

AudioWaveformQueue& AudioWaveformQueue::GetQueue() {
  static AudioWaveformQueue* queue = new AudioWaveformQueue;  // lives as long as the process
  return *queue;
}

std::int32_t AudioWaveformQueue::QueueRequest(KWB::IThreadedQueueRequest* request) {
  if (request == nullptr || aborted_.load()) return -1;
  bool post = false;
  {
    std::lock_guard hold(lock_);
    waiting_.emplace_back(request);
    // Only the call that turns the flag from false to true posts a task: two requests queued in a
    // row start one chain.
    post = !std::exchange(draining_, true);
  }
  // Posted after the lock is let go, since RunNext takes the same lock.
  if (post) base::SharedExecutor().Post([this] { RunNext(); });
  return 0;
}

std::size_t AudioWaveformQueue::Pending() {
  std::lock_guard hold(lock_);
  return waiting_.size();
}

// One request a task: the next one is posted behind it, so requests never
// overlap and other work of the executor runs between them.
void AudioWaveformQueue::RunNext() {
  KWB::InterfaceRef<KWB::IThreadedQueueRequest> next;
  {
    std::lock_guard hold(lock_);
    // Clear may have emptied the list after this task was posted.
    if (waiting_.empty()) {
      draining_ = false;
      return;
    }
    next = std::move(waiting_.front());
    waiting_.pop_front();
  }
  next->Execute();
  // Drops the queue's reference here, outside the lock, because this may destroy the request.
  next = {};
  bool more = false;
  {
    std::lock_guard hold(lock_);
    more = !waiting_.empty();
    // Cleared under the same lock as the emptiness check: a request that comes later sees false
    // and starts a new chain instead of being stranded.
    if (!more) draining_ = false;
  }
  if (more) base::SharedExecutor().Post([this] { RunNext(); });
}

bool AudioWaveformQueue::IsAborted() { return GetQueue().aborted_.load(); }

void AudioWaveformQueue::Clear() {
  // Declared before the guard and so destroyed after it: the dropped requests are released once
  // the lock is free.
  std::deque<KWB::InterfaceRef<KWB::IThreadedQueueRequest>> dropped;
  AudioWaveformQueue& queue = GetQueue();
  std::lock_guard hold(queue.lock_);
  dropped.swap(queue.waiting_);
}

void AudioWaveformQueue::Shutdown() {
  // The flag goes up before the sweep, so calls that start during it are already refused.
  GetQueue().aborted_.store(true);
  Clear();
}

void AudioWaveformQueue::Start() { GetQueue().aborted_.store(false); }

KWB::InterfaceRef<IAudioWaveformBuffer> AudioWaveformQueue::CreateAudioWaveformBuffer() {
  return KWB::InterfaceRef<IAudioWaveformBuffer>(new AudioWaveformBuffer);
}

}  // namespace KZ
