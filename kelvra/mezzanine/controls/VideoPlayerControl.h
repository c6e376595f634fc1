#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/InterfaceRef.h"
#include "mezzanine/controls/VideoControlBase.h"

namespace base {
class Executor;
}

namespace qd::iconCache {
class IIconCacheSink;
}

namespace kelvra::mezzanine {

class MediaBin;

// The clip player: the importer of one clip file from the media bin as the
// current item. It loads and unloads clips, plays a range, positions
// frame-exactly, steps frames and asks for poster frames. Playing and
// positioning run on short-lived threads, each with a reference of its own
// to the item, so the UI thread never waits for the file.
class VideoPlayerControl : public VideoControlBase {
 public:
  // The longest a positioning waits for the previous one's frame.
  static constexpr std::uint32_t kSeekWaitMilliseconds = 1000;
  // The longest Load waits for a start or seek thread still running.
  static constexpr std::uint32_t kJoinMilliseconds = 5000;

  explicit VideoPlayerControl(qd::ctrl::Controller* controller);
  ~VideoPlayerControl() override;

  // Opens the clip (synchronously through the media bin), prepares it and
  // connects its streams without starting them.
  void Load(const std::u16string& path);
  // Closes the clip: position invalid, frame duration 0.
  void Unload();

  // Plays from the current position to the end; 0.
  std::int32_t Start() override;
  // 0x80004005 without item.
  std::int32_t Stop() override;
  std::int32_t StopPlayback() { return Stop(); }
  std::int32_t Pause();
  // Running at a rate other than 0 (a positioned clip stands still).
  bool IsPlaying();
  // Plays from `start` to `end` (kTime_Invalid: the current position, the
  // end); a start on or after the last frame plays from 0. 0x80004005
  // without item.
  std::int32_t PlayRange(std::int64_t start, std::int64_t end);
  // Positions at `t`, clamped to the clip (the last position is the start
  // of the last frame). Requests coalesce: at most two wait behind the one
  // in flight, the newest always second.
  void SeekTo(std::int64_t t);
  void Step(std::int32_t frames);
  std::int64_t GetDuration();
  std::int64_t GetPosition() const;
  std::int64_t GetFrameDuration() const { return frameDuration_; }
  // 0x80070057 for a null sink, 0x80004004 without item; otherwise a thread
  // asks the file producer for the picture and 0 comes back at once.
  std::int32_t GetPosterFrame(qd::iconCache::IIconCacheSink* sink, std::int64_t position);
  // A paused item's producer delivers its last frame again.
  void RefreshFrame();

  // Without clip: 720 x 480, 4:3, and 0x80004005.
  std::int32_t GetVideoFormat(float format[3]) override;
  void SetDecodeOptions(bool o1, bool o2, bool o3, bool o4) override;
  bool GetDecodeOptions(bool* o1, bool* o2, bool* o3, bool* o4) override;

  void OnStopped(ControllerItem* item) override;
  void OnSeekCompleted(ControllerItem* item, std::int64_t time, std::int64_t time2) override;
  void OnFramePresented(ControllerItem* item, std::int64_t time, std::int64_t time2) override;

  // Waits (at most `milliseconds`, process clock) for a running seek
  // thread; true when none runs afterwards.
  bool WaitForSeekThread(std::uint32_t milliseconds);
  // Positionings started since the control was made (tests, benchmarks).
  std::uint32_t PositioningsStarted() const;
  std::size_t PendingSeeks();

  // Where the start, seek and poster-frame jobs run: null (the default), each
  // on a new thread of its own; tests hold them in a manual executor to run
  // them when they choose. The executor must outlive the jobs posted to it.
  static void SetThreadLauncher(base::Executor* launcher);

  class Threads;

 private:
  void Close();

  std::shared_ptr<Threads> threads_;
  bool decodeOptions_[4] = {false, false, false, false};
  std::int64_t position_;
  std::int64_t frameDuration_;
};

}  // namespace kelvra::mezzanine
