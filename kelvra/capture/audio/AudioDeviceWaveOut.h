#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "capture/audio/AudioBuffer.h"
#include "framework/os/Thread.h"
#include "winmm/WaveOut.h"

namespace qd::audio {

// The default audio output ("@wave:"): plays the sample ring on the system's
// default output through wave-out, from its own time-critical thread, with
// four queued buffers of 50 ms at 48 kHz stereo.
class AudioDeviceWaveOut : public AudioBuffer {
 public:
  static constexpr int kBufferCount = 4;
  static constexpr std::uint32_t kBufferBytes = 9600;
  // How long releasing the device waits for its output thread. A sound
  // system can hold that thread in one of its calls for as long as it likes
  // (SDL's audio thread waiting on D-Bus, a driver that never answers); the
  // program's exit must not hang on it. After this time the device lets the
  // thread go: it ends by itself once the call returns and never touches the
  // device again.
  static constexpr std::uint32_t kCloseWaitMilliseconds = 2000;

  enum State : std::int32_t { kStopped = 0, kPaused = 2, kRunning = 3 };

  // The wave-out calls the output thread makes. The system's calls by
  // default; tests stand in an output that blocks as a sound system can.
  class Output {
   public:
    virtual ~Output() = default;
    virtual winmm::MMRESULT Open(winmm::HWAVEOUT* device, const winmm::WAVEFORMATEX* format,
                                 std::uintptr_t callback, std::uintptr_t instance) = 0;
    virtual winmm::MMRESULT Prepare(winmm::HWAVEOUT device, winmm::WAVEHDR* header) = 0;
    virtual winmm::MMRESULT Unprepare(winmm::HWAVEOUT device, winmm::WAVEHDR* header) = 0;
    virtual winmm::MMRESULT Write(winmm::HWAVEOUT device, winmm::WAVEHDR* header) = 0;
    virtual winmm::MMRESULT Restart(winmm::HWAVEOUT device) = 0;
    virtual winmm::MMRESULT Reset(winmm::HWAVEOUT device) = 0;
    virtual winmm::MMRESULT Close(winmm::HWAVEOUT device) = 0;
  };
  static std::shared_ptr<Output> SystemOutput();

  AudioDeviceWaveOut();
  explicit AudioDeviceWaveOut(std::shared_ptr<Output> output);
  ~AudioDeviceWaveOut() override;

  std::int32_t Start() override;
  std::int32_t Prepare() override;
  std::int32_t Stop() override;

  // For tests and diagnostics: whether the output thread has the wave device
  // open, and its state.
  bool ThreadRunning() const;
  std::int32_t GetState() const;

 private:
  class Player;

  std::shared_ptr<Player> player_;
  qd::os::Thread* thread_ = nullptr;
  bool prepared_ = false;
};

}  // namespace qd::audio
