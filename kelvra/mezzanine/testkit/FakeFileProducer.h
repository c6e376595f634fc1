#pragma once
// A clip file producer for the player's and the media bin's tests and
// benchmarks, made through the controller's file factory: numbered grey
// YUY2 frames (frame n has luma 16 + 4 n) timed by the controller's clock,
// positioned and play-position reports through its item, and an import
// analysis whose end a test can hold back.

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/ctrl/Controller.h"
#include "capture/ctrl/ControllerItem.h"
#include "capture/ctrl/FileProducerCB.h"
#include "capture/ctrl/MediaTime.h"
#include "capture/streams/RawVideoStream.h"
#include "picture/PixelFormat.h"
#include "yulcore/Utf16.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"

namespace crossbartest {

// What a fake clip file holds: "<frames> <frames per second> <width>
// <height>"; 0 frames per second is a file that says no rate.
struct FakeClip {
  std::int32_t frames = 25;
  std::int32_t rate = 25;
  std::uint32_t width = 720;
  std::uint32_t height = 576;
};

inline void WriteFakeClip(const std::string& path, const FakeClip& clip) {
  std::ofstream(path) << clip.frames << ' ' << clip.rate << ' ' << clip.width << ' ' << clip.height << '\n';
}

// Ticks per second of the media clock.
using yulmediatypes::kTicksPerSecond;

// The frame number a grey luma level stands for.
inline int FrameOfLuma(double luma) { return static_cast<int>((luma - 16.0) / 4.0 + 0.5); }

class FakeFileProducer : public qd::ctrl::FileProducerCB {
 public:
  // The test's view of every producer made: what they were asked to do.
  struct Log {
    std::mutex lock;
    std::vector<std::int64_t> positionings;  // frame times delivered as positioned
    std::vector<std::int64_t> played;        // frame times delivered while playing
    std::vector<std::int64_t> playStarts;    // start positions of plays
    std::atomic<bool> deliver{true};         // false: frames never come
    // Import analyses as (path, start time), in the order they started.
    std::vector<std::pair<std::u16string, std::int64_t>> analyses;
    // Closed, import analyses run until it opens (then they end with status
    // 3) or their producer stops (status 2).
    bool analysisGateOpen = true;
    // Closed, the file factory waits before it makes a producer.
    bool createGateOpen = true;
    std::atomic<int> created{0};   // calls of the file factory
    std::atomic<int> alive{0};     // producers not yet destroyed (never cleared)
    std::atomic<int> conforms{0};  // calls of StartAudioConform
    std::condition_variable changed;

    void Clear() {
      std::lock_guard hold(lock);
      positionings.clear();
      played.clear();
      playStarts.clear();
      analyses.clear();
      analysisGateOpen = createGateOpen = true;
      created = 0;
      conforms = 0;
    }
    void SetAnalysisGate(bool open) { SetGate(analysisGateOpen, open); }
    void SetCreateGate(bool open) { SetGate(createGateOpen, open); }
    void SetGate(bool& gate, bool open) {
      std::lock_guard hold(lock);
      gate = open;
      changed.notify_all();
    }
    std::vector<std::pair<std::u16string, std::int64_t>> Analyses() {
      std::lock_guard hold(lock);
      return analyses;
    }
    std::vector<std::int64_t> Positionings() {
      std::lock_guard hold(lock);
      return positionings;
    }
    std::vector<std::int64_t> Played() {
      std::lock_guard hold(lock);
      return played;
    }
    std::vector<std::int64_t> PlayStarts() {
      std::lock_guard hold(lock);
      return playStarts;
    }
  };

  static Log& TheLog() {
    static Log log;
    return log;
  }

  // Makes the controller's file factory build fake producers from fake clip
  // files.
  static void Install() {
    qd::ctrl::Controller::SetFileProducerFactory(
        [](const std::u16string& path, qd::ctrl::CallBackDelayer* delayer, qd::ctrl::FileProducerCB** out) {
          Log& log = TheLog();
          ++log.created;
          {
            std::unique_lock hold(log.lock);
            log.changed.wait(hold, [&] { return log.createGateOpen; });
          }
          // A file that is no fake clip does not open.
          FakeClip clip;
          std::ifstream in(yulcore::ToUTF8(path));
          if (!(in >> clip.frames >> clip.rate >> clip.width >> clip.height)) return -1;
          *out = new FakeFileProducer(path, delayer, clip);
          return 0;
        });
  }
  static void Uninstall() { qd::ctrl::Controller::SetFileProducerFactory(nullptr); }

  FakeFileProducer(const std::u16string& path, qd::ctrl::CallBackDelayer* delayer, const FakeClip& clip)
      : FileProducerCB(path, delayer),
        clip_(clip),
        step_(clip.rate > 0 ? kTicksPerSecond / clip.rate
                            : yulmediatypes::kFrameRate_VideoNTSC.GetTicksPerFrame()) {
    ++TheLog().alive;
    frameDuration_ = clip.rate > 0 ? step_ : 0;
    opened_ = true;
    status_ = 1;
    SetName(u"FakeFileProducer");
    picture_.width = clip.width;
    picture_.height = clip.height;
    picture_.fourcc = qd::bitmap::fmt::YUY2;
    picture_.bytesPerPixel = 2;
    picture_.displayAspect = 4.0f / 3.0f;
    picture_.SetStride(16);
    picture_.Allocate();
    video_.picture = &picture_;
    video_.SetFrameDuration(step_);
    mediaInfo_.duration = Duration();
    mediaInfo_.frameDuration = frameDuration_;
    mediaInfo_.width = clip.width;
    mediaInfo_.height = clip.height;
  }

  std::int64_t Duration() const { return clip_.frames * step_; }
  std::int64_t GetDuration() override { return Duration(); }
  void StartAudioConform() override { ++TheLog().conforms; }

  // The file tells its picture format when it opens.
  std::int32_t Prepare() override {
    video_.SetFormat(picture_, false);
    SetVideoStream(&video_);
    return 0;
  }
  std::int32_t Unprepare() override {
    SetVideoStream(nullptr);
    return 0;
  }

  // A start with no time to run is a positioning: the frame at `position`
  // is delivered once and reported positioned. Otherwise the clock's ticks
  // play from `position` for `end` ticks.
  std::int32_t Start(std::int64_t position, std::int64_t end) override {
    qd::ctrl::Producer::Start(position, qd::ctrl::kTime_Max);
    std::lock_guard hold(lock_);
    Log& log = TheLog();
    if (end <= 0) {
      playing_ = false;
      const std::int64_t frame = FrameAt(position);
      if (!log.deliver) return 0;
      Show(frame);
      {
        std::lock_guard logHold(log.lock);
        log.positionings.push_back(frame * step_);
      }
      Report(&qd::ctrl::ControllerItem::ItemListener::OnSeekCompleted, frame * step_);
      return 0;
    }
    playing_ = true;
    next_ = FrameAt(position);
    stop_ = position + end;
    std::lock_guard logHold(log.lock);
    log.playStarts.push_back(position);
    return 0;
  }

  // Also ends a running import analysis (status 2).
  void Stop() override {
    qd::ctrl::Producer::Stop();
    {
      std::lock_guard hold(lock_);
      playing_ = false;
    }
    Log& log = TheLog();
    std::lock_guard hold(log.lock);
    stopAnalysis_ = true;
    log.changed.notify_all();
  }

  void PresentVideoUntil(std::int64_t mediaTime) override {
    std::lock_guard hold(lock_);
    Log& log = TheLog();
    while (playing_ && log.deliver && next_ < clip_.frames && next_ * step_ <= mediaTime &&
           next_ * step_ < stop_) {
      Show(next_);
      {
        std::lock_guard logHold(log.lock);
        log.played.push_back(next_ * step_);
      }
      Report(&qd::ctrl::ControllerItem::ItemListener::OnFramePresented, next_ * step_);
      ++next_;
    }
  }

  std::int32_t GetPosterFrame(qd::iconCache::IIconCacheSink*, std::int64_t) override {
    return static_cast<std::int32_t>(0x80004001u);
  }

  // Reports status 0, then 3 once the log's analysis gate is open, or 2
  // when the producer is stopped first; from a thread of its own.
  std::int32_t StartImportAnalysis(std::uint32_t clip, qd::ctrl::ImportAnalysisStatusListener* listener,
                                   qd::ctrl::RecorderListener*, std::int64_t startTime, std::int64_t,
                                   std::int64_t, qd::ctrl::AudioStreamAnalyzer*,
                                   qd::ctrl::VideoStreamAnalyzer*) override {
    JoinAnalysis();
    Log& log = TheLog();
    {
      std::lock_guard hold(log.lock);
      stopAnalysis_ = false;
      log.analyses.emplace_back(GetPath(), startTime);
      log.changed.notify_all();
    }
    analysis_ = std::thread([this, clip, listener, startTime] {
      if (listener != nullptr) listener->OnImportAnalysisStatus(clip, 0, startTime);
      Log& log = TheLog();
      bool stopped;
      {
        std::unique_lock hold(log.lock);
        log.changed.wait(hold, [&] { return log.analysisGateOpen || stopAnalysis_; });
        stopped = stopAnalysis_;
      }
      if (listener != nullptr) listener->OnImportAnalysisStatus(clip, stopped ? 2 : 3, Duration());
    });
    return 0;
  }

 protected:
  ~FakeFileProducer() override {
    JoinAnalysis();
    picture_.Free();
    --TheLog().alive;
  }

 private:
  // Shows the producer's one picture, repainted for each frame.
  class Stream : public qd::ctrl::RawVideoStream {
   public:
    Stream() : RawVideoStream(false) {}
    const qd::bitmap::bitmap_t& SourcePicture() override { return *picture; }
    void Show(std::int64_t time, std::int64_t duration) {
      SetFormat(*picture, false);
      BeginFrame(time, duration);
      FillAllBands();
      EndFrame();
      PresentUntil(time, kPresentAll);
    }
    qd::bitmap::bitmap_t* picture = nullptr;
  };

  std::int64_t FrameAt(std::int64_t position) const {
    if (position <= 0) return 0;
    const std::int64_t frame = position / step_;
    return frame < clip_.frames ? frame : clip_.frames - 1;
  }

  void Show(std::int64_t frame) {
    const std::uint8_t luma = static_cast<std::uint8_t>(16 + 4 * (frame % 55));
    for (std::uint32_t y = 0; y < picture_.height; ++y) {
      std::uint8_t* row = picture_.planes[0] + static_cast<std::ptrdiff_t>(y) * picture_.rowBytes[0];
      for (std::uint32_t x = 0; x < picture_.width; ++x) {
        row[2 * x] = luma;
        row[2 * x + 1] = 128;
      }
    }
    video_.Show(frame * step_, step_);
  }

  void Report(void (qd::ctrl::ControllerItem::ItemListener::*method)(qd::ctrl::ControllerItem*, std::int64_t,
                                                                     std::int64_t),
              std::int64_t time) {
    if (qd::ctrl::ControllerItem* item = GetController()) item->PostEvent(method, time, time);
  }

  void JoinAnalysis() {
    if (analysis_.joinable()) analysis_.join();
  }

  const FakeClip clip_;
  const std::int64_t step_;
  std::mutex lock_;
  qd::bitmap::bitmap_t picture_;
  Stream video_;
  bool playing_ = false;
  std::int64_t next_ = 0;
  std::int64_t stop_ = 0;
  std::thread analysis_;
  bool stopAnalysis_ = false;  // under the log's lock
};

}  // namespace crossbartest
