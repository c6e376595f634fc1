#pragma once

#include <atomic>
#include <cstdint>

#include "capture/audio/AudioBuffer.h"
#include "framework/os/Semaphore.h"
#include "framework/os/Thread.h"
#include "winmm/WaveOut.h"

namespace qd::audio {

// The default audio output ("@wave:"): plays the sample ring on the system's
// default output through wave-out, from its own time-critical thread, with
// four queued buffers of 50 ms at 48 kHz stereo.
class AudioDeviceWaveOut : public AudioBuffer, public qd::os::Thread::Runnable {
 public:
  static constexpr int kBufferCount = 4;
  static constexpr std::uint32_t kBufferBytes = 9600;

  enum State : std::int32_t { kStopped = 0, kPaused = 2, kRunning = 3 };

  AudioDeviceWaveOut();
  ~AudioDeviceWaveOut() override;

  std::int32_t Start() override;
  std::int32_t Prepare() override;
  std::int32_t Stop() override;

  int Run() override;

  // For tests and diagnostics: whether the output thread has the wave device
  // open, and its state.
  bool ThreadRunning() const { return threadRunning_.load(); }
  std::int32_t GetState() const { return state_.load(); }

 private:
  enum EventIndex { kQuit = 0, kStop, kPause, kStart, kBufferDone, kEventCount };

  static void WaveCallback(winmm::HWAVEOUT device, std::uint32_t message, std::uintptr_t instance,
                           std::uintptr_t param1, std::uintptr_t param2);
  // A semaphore of at most one count behaves as an auto-reset event: setting
  // it twice before a wait wakes the waiter once.
  void Signal(EventIndex event) { events_[event].Release(1); }
  void Submit(int index);
  bool AllocateBuffers();
  void FreeBuffers();

  winmm::HWAVEOUT waveOut_ = nullptr;
  winmm::WAVEFORMATEX waveFormat_;
  std::atomic<std::int32_t> state_{kStopped};
  int index_ = 0;
  qd::os::Thread* thread_ = nullptr;
  qd::os::Semaphore events_[kEventCount] = {qd::os::Semaphore(1), qd::os::Semaphore(1), qd::os::Semaphore(1),
                                            qd::os::Semaphore(1), qd::os::Semaphore(1)};
  bool prepared_ = false;
  std::atomic<bool> threadRunning_{false};
  winmm::WAVEHDR* headers_[kBufferCount] = {};
};

}  // namespace qd::audio
