#include "mezzanine/controls/VideoPlayerControl.h"

#include <atomic>
#include <functional>
#include <mutex>

#include "base/Executor.h"
#include "capture/ctrl/Controller.h"
#include "capture/ctrl/FileProducerCB.h"
#include "capture/ctrl/MediaTime.h"
#include "capture/ctrl/Playlist.h"
#include "capture/ctrl/Producer.h"
#include "com/Result.h"
#include "framework/sync/Event.h"
#include "mezzanine/mediabin/MediaBin.h"
#include "mezzanine/medialayer/MediaLayerHost.h"
#include "yulmediatypes/FrameRate.h"

namespace kelvra::mezzanine {

namespace {

using qd::ctrl::kTime_Invalid;
using qd::ctrl::kTime_Max;

const std::int64_t kNtscFrame = yulmediatypes::kFrameRate_VideoNTSC.GetTicksPerFrame();

std::atomic<base::Executor*> threadLauncher{nullptr};

// Runs one job of the player on a thread of its own (or where a test wants
// it).
void Launch(std::function<void()> job) {
  if (base::Executor* launcher = threadLauncher.load()) {
    launcher->Post(std::move(job));
    return;
  }
  std::thread(std::move(job)).detach();
}

// Holds an item for a thread of the player.
class ItemHold {
 public:
  explicit ItemHold(qd::ctrl::ControllerItem* item) : item_(item) { item_->AddRef(); }
  ~ItemHold() { item_->Release(); }
  ItemHold(const ItemHold&) = delete;
  ItemHold& operator=(const ItemHold&) = delete;
  qd::ctrl::ControllerItem* operator->() const { return item_; }
  qd::ctrl::ControllerItem* get() const { return item_; }

 private:
  qd::ctrl::ControllerItem* item_;
};

}  // namespace

// What the player's threads share with it. Each clip gets its own: the
// threads of a closed clip finish on the state of that clip.
class VideoPlayerControl::Threads {
 public:
  // Guards the seek queue, the running flags and `closing`.
  KWB::CriticalSection launchLock;
  std::deque<std::int64_t> seeks;
  bool seekRunning = false;
  std::int32_t startsRunning = 0;
  bool closing = false;
  // Set by every positioned report; a seek waits for it before the next.
  kelvra::Event seekEvent{false};
  // Set when no thread of this clip runs.
  kelvra::Event idle{true};
  std::atomic<std::uint32_t> positionings{0};

  void UpdateIdle() {
    if (!seekRunning && startsRunning == 0) {
      idle.Set();
    } else {
      idle.Reset();
    }
  }

  void RunSeeks(qd::ctrl::ControllerItem* item) {
    ItemHold hold(item);
    for (;;) {
      std::int64_t target;
      {
        KWB::CriticalSection::Lock lock(launchLock);
        if (closing || seeks.empty()) {
          seeks.clear();
          seekRunning = false;
          UpdateIdle();
          return;
        }
        target = seeks.front();
        seeks.pop_front();
      }
      // Paced by the positioned reports: the previous frame first, or a
      // second at most.
      seekEvent.Wait(kSeekWaitMilliseconds);
      {
        KWB::CriticalSection::Lock lock(launchLock);
        if (closing) {
          seeks.clear();
          seekRunning = false;
          UpdateIdle();
          return;
        }
      }
      if (hold->GetState() == qd::ctrl::ControllerItem::kRunning) hold->Pause();
      auto* playlist = new qd::ctrl::RampPlaylist(target, 0, 0.0);
      seekEvent.Reset();
      ++positionings;
      hold->Start(playlist);
      playlist->Release();
    }
  }

  void RunStart(qd::ctrl::ControllerItem* item, std::int64_t start, std::int64_t end) {
    {
      ItemHold hold(item);
      bool closed;
      {
        KWB::CriticalSection::Lock lock(launchLock);
        closed = closing;
      }
      if (!closed) {
        hold->Pause();
        auto* playlist = new qd::ctrl::RampPlaylist(start, end - start, 1.0);
        hold->Start(playlist);
        playlist->Release();
      }
    }
    KWB::CriticalSection::Lock lock(launchLock);
    --startsRunning;
    UpdateIdle();
  }
};

VideoPlayerControl::VideoPlayerControl(qd::ctrl::Controller* controller)
    : VideoControlBase(controller),
      threads_(std::make_shared<Threads>()),
      position_(kTime_Invalid),
      frameDuration_(kNtscFrame) {}

VideoPlayerControl::~VideoPlayerControl() {
  Close();
  WaitForSeekThread(kJoinMilliseconds);
}

void VideoPlayerControl::Load(const std::u16string& path) {
  Close();
  threads_->idle.Wait(kJoinMilliseconds);
  threads_ = std::make_shared<Threads>();
  KWB::InterfaceRef<MediaBin> bin = MediaBin::Instance();
  item_ = bin->GetImporter(path, true, true);
  if (item_ != nullptr) {
    if (auto* producer = dynamic_cast<qd::ctrl::FileProducerCB*>(item_->GetProducer()))
      frameDuration_ = producer->GetFrameDuration();
    item_->Prepare();
    item_->AddListener(this);
    ConnectStreams(false);
    // Nothing is being positioned: the first seek need not wait.
    threads_->seekEvent.Set();
  }
  if (frameDuration_ == 0) frameDuration_ = kNtscFrame;
}

void VideoPlayerControl::Unload() {
  Close();
  position_ = kTime_Invalid;
  frameDuration_ = 0;
}

void VideoPlayerControl::Close() {
  // The threads of this clip stop at their next step; each holds the item
  // itself, so none touches a released one.
  {
    KWB::CriticalSection::Lock lock(threads_->launchLock);
    threads_->closing = true;
    threads_->seeks.clear();
  }
  threads_->seekEvent.Set();
  MediaLayerHost::Get().MediaManagerCall(nullptr);
  if (item_ == nullptr) return;
  DisconnectStreams();
  if (item_->GetPrepareCount() > 0 && item_->GetPrepareResult() >= 0) {
    item_->RemoveListener(this);
    if (item_->GetState() != qd::ctrl::ControllerItem::kStopped) item_->Stop();
    // Only this item's own reports are dropped: the recorder's, the
    // devices' and the analyzers' still reach the UI thread.
    item_->DiscardPendingEvents();
    item_->Unprepare();
  }
  item_->Release();
  item_ = nullptr;
}

std::int32_t VideoPlayerControl::Start() {
  PlayRange(kTime_Invalid, kTime_Invalid);
  return 0;
}

std::int32_t VideoPlayerControl::Stop() {
  if (item_ == nullptr) return com::E_FAIL;
  item_->Stop();
  return 0;
}

std::int32_t VideoPlayerControl::Pause() {
  if (item_ == nullptr) return com::E_FAIL;
  item_->Pause();
  return 0;
}

bool VideoPlayerControl::IsPlaying() {
  // A positioning runs the item at rate 0 to deliver one frame: the clip
  // then stands still, and the user sees it paused.
  return item_ != nullptr && item_->GetState() == qd::ctrl::ControllerItem::kRunning &&
         item_->GetPlayRecord().rate != 0.0;
}

std::int32_t VideoPlayerControl::PlayRange(std::int64_t start, std::int64_t end) {
  if (item_ == nullptr) return com::E_FAIL;
  const std::int64_t duration = item_->GetDuration();
  if (start == kTime_Invalid) start = position_;
  if (start < 0) start = 0;
  // Playing from the last frame or beyond starts the clip again.
  if (start >= duration - frameDuration_) start = 0;
  if (end == kTime_Invalid || end > duration) end = duration;
  std::shared_ptr<Threads> threads = threads_;
  qd::ctrl::ControllerItem* item = item_;
  KWB::CriticalSection::Lock lock(threads->launchLock);
  ++threads->startsRunning;
  threads->UpdateIdle();
  item->AddRef();  // until the thread holds it itself
  Launch([threads, item, start, end] {
    threads->RunStart(item, start, end);
    item->Release();
  });
  return 0;
}

void VideoPlayerControl::SeekTo(std::int64_t t) {
  if (item_ == nullptr) return;
  if (t == kTime_Invalid) t = position_;
  if (t < 0) {
    t = 0;
  } else {
    const std::int64_t last = item_->GetDuration() - frameDuration_;
    if (t > last) t = last > 0 ? last : 0;
  }
  std::shared_ptr<Threads> threads = threads_;
  KWB::CriticalSection::Lock lock(threads->launchLock);
  // The oldest waiting target keeps its place; the newest request always
  // takes the second.
  if (threads->seeks.size() >= 2) {
    threads->seeks.back() = t;
  } else {
    threads->seeks.push_back(t);
  }
  if (threads->seekRunning) return;
  threads->seekRunning = true;
  threads->UpdateIdle();
  qd::ctrl::ControllerItem* item = item_;
  item->AddRef();
  Launch([threads, item] {
    threads->RunSeeks(item);
    item->Release();
  });
}

void VideoPlayerControl::Step(std::int32_t frames) {
  if (item_ == nullptr) return;
  SeekTo(position_ + static_cast<std::int64_t>(frames) * frameDuration_);
}

std::int64_t VideoPlayerControl::GetDuration() { return item_ != nullptr ? item_->GetDuration() : 0; }

std::int64_t VideoPlayerControl::GetPosition() const { return item_ != nullptr ? position_ : 0; }

std::int32_t VideoPlayerControl::GetPosterFrame(qd::iconCache::IIconCacheSink* sink, std::int64_t position) {
  if (sink == nullptr) return com::E_INVALIDARG;
  if (item_ == nullptr) return com::E_ABORT;
  qd::ctrl::ControllerItem* item = item_;
  item->AddRef();
  Launch([item, sink, position] {
    if (auto* producer = dynamic_cast<qd::ctrl::FileProducerCB*>(item->GetProducer()))
      producer->GetPosterFrame(sink, position);
    item->Release();
  });
  return 0;
}

void VideoPlayerControl::RefreshFrame() {
  if (item_ != nullptr && item_->GetState() != qd::ctrl::ControllerItem::kRunning) item_->RefreshVideo();
}

std::int32_t VideoPlayerControl::GetVideoFormat(float format[3]) {
  if (item_ == nullptr) {
    format[0] = 720.0f;
    format[1] = 480.0f;
    format[2] = 4.0f / 3.0f;
    return com::E_FAIL;
  }
  return StreamFormat(format);
}

void VideoPlayerControl::SetDecodeOptions(bool o1, bool o2, bool o3, bool o4) {
  decodeOptions_[0] = o1;
  decodeOptions_[1] = o2;
  decodeOptions_[2] = o3;
  decodeOptions_[3] = o4;
}

bool VideoPlayerControl::GetDecodeOptions(bool* o1, bool* o2, bool* o3, bool* o4) {
  *o1 = decodeOptions_[0];
  *o2 = decodeOptions_[1];
  *o3 = decodeOptions_[2];
  *o4 = decodeOptions_[3];
  return true;
}

void VideoPlayerControl::OnStopped(ControllerItem* item) {
  if (item == item_) VideoControlBase::OnStopped(item);
}

void VideoPlayerControl::OnSeekCompleted(ControllerItem* item, std::int64_t time, std::int64_t time2) {
  position_ = time;
  VideoControlBase::OnSeekCompleted(item, time, time2);
  threads_->seekEvent.Set();
}

void VideoPlayerControl::OnFramePresented(ControllerItem* item, std::int64_t time, std::int64_t time2) {
  position_ = time;
  VideoControlBase::OnFramePresented(item, time, time2);
}

bool VideoPlayerControl::WaitForSeekThread(std::uint32_t milliseconds) {
  std::shared_ptr<Threads> threads = threads_;
  return threads->idle.Wait(milliseconds);
}

void VideoPlayerControl::SetThreadLauncher(base::Executor* launcher) { threadLauncher.store(launcher); }

std::uint32_t VideoPlayerControl::PositioningsStarted() const { return threads_->positionings.load(); }

std::size_t VideoPlayerControl::PendingSeeks() {
  KWB::CriticalSection::Lock lock(threads_->launchLock);
  return threads_->seeks.size();
}

}  // namespace kelvra::mezzanine
