/*
 * Plays the base class's sample ring through wave-out from a separate thread. Start and Stop
 * signal the Player, whose Play loop owns the wave device and its buffers: Submit fills and queues
 * them, and each finished buffer is refilled while playback goes on. Prepare starts the thread; a
 * start signalled before the loop waits is kept until it does. Device and Player share the ring
 * under a lock that is not held during wave-out calls, so the device can be destroyed while such a
 * call is stuck.
 */
#include "capture/audio/AudioDeviceWaveOut.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "com/Result.h"
#include "framework/os/Handle.h"
#include "framework/os/Semaphore.h"
#include "framework/os/WaitObject.h"

namespace qd::audio {

namespace {

class SystemWaveOut : public AudioDeviceWaveOut::Output {
 public:
  winmm::MMRESULT Open(winmm::HWAVEOUT* device, const winmm::WAVEFORMATEX* format, std::uintptr_t callback,
                       std::uintptr_t instance) override {
    return winmm::waveOutOpen(device, winmm::WAVE_MAPPER, format, callback, instance,
                              winmm::CALLBACK_FUNCTION | winmm::WAVE_ALLOWSYNC);
  }
  winmm::MMRESULT Prepare(winmm::HWAVEOUT device, winmm::WAVEHDR* header) override {
    return winmm::waveOutPrepareHeader(device, header, sizeof(winmm::WAVEHDR));
  }
  winmm::MMRESULT Unprepare(winmm::HWAVEOUT device, winmm::WAVEHDR* header) override {
    return winmm::waveOutUnprepareHeader(device, header, sizeof(winmm::WAVEHDR));
  }
  winmm::MMRESULT Write(winmm::HWAVEOUT device, winmm::WAVEHDR* header) override {
    return winmm::waveOutWrite(device, header, sizeof(winmm::WAVEHDR));
  }
  winmm::MMRESULT Restart(winmm::HWAVEOUT device) override { return winmm::waveOutRestart(device); }
  winmm::MMRESULT Reset(winmm::HWAVEOUT device) override { return winmm::waveOutReset(device); }
  winmm::MMRESULT Close(winmm::HWAVEOUT device) override { return winmm::waveOutClose(device); }
};

}  // namespace

// What the output thread runs, apart from the device so that the device can
// go while the thread is still held in a call of the sound system. The
// thread keeps its own share of the player and reaches the device's ring
// only through `device_`, under `deviceLock_`, which the device clears as it
// goes.
class AudioDeviceWaveOut::Player : public qd::os::Thread::Runnable {
 public:
  // The values index events_ and are compared with what the wait in Play returns, so the handle
  // list there keeps this order.
  enum EventIndex { kQuit = 0, kStop, kPause, kStart, kBufferDone, kEventCount };

  Player(AudioDeviceWaveOut* device, std::shared_ptr<Output> output)
      : output_(std::move(output)), device_(device) {}
  ~Player() override {
    for (auto& event : events_) event.Close();
  }

  int Run() override;

  // A semaphore of at most one count behaves as an auto-reset event: setting
  // it twice before a wait wakes the waiter once.
  void Signal(EventIndex event) { events_[event].Release(1); }

  // After this returns the thread never touches the device again.
  void Detach() {
    // Waits out a Submit that is using the ring. Calls to output_ are made without this lock, so a
    // stuck one cannot hold this up.
    std::lock_guard lock(deviceLock_);
    device_ = nullptr;
  }

  std::shared_ptr<Player> running_;  // the output thread's share, taken at start
  std::atomic<std::int32_t> state_{kStopped};
  std::atomic<bool> threadRunning_{false};

 private:
  static void WaveCallback(winmm::HWAVEOUT device, std::uint32_t message, std::uintptr_t instance,
                           std::uintptr_t param1, std::uintptr_t param2);
  int Play();
  void Submit(int index);
  bool AllocateBuffers();
  void FreeBuffers();

  std::shared_ptr<Output> output_;
  std::mutex deviceLock_;
  AudioDeviceWaveOut* device_;
  std::uint32_t channels_ = 2;
  winmm::HWAVEOUT waveOut_ = nullptr;
  int index_ = 0;
  qd::os::Semaphore events_[kEventCount] = {qd::os::Semaphore(1), qd::os::Semaphore(1), qd::os::Semaphore(1),
                                            qd::os::Semaphore(1), qd::os::Semaphore(1)};
  winmm::WAVEHDR* headers_[kBufferCount] = {};
};

void AudioDeviceWaveOut::Player::WaveCallback(winmm::HWAVEOUT, std::uint32_t message, std::uintptr_t instance,
                                              std::uintptr_t, std::uintptr_t) {
  // Called by the sound system, so it does no more than signal. Several buffers may finish before
  // Play wakes and still leave a single count.
  if (message == winmm::WOM_DONE) reinterpret_cast<Player*>(instance)->Signal(kBufferDone);
}

// On failure the buffers made so far stay in headers_, and FreeBuffers copes with the gaps.
bool AudioDeviceWaveOut::Player::AllocateBuffers() {
  for (auto& header : headers_) {
    header = static_cast<winmm::WAVEHDR*>(std::calloc(1, sizeof(winmm::WAVEHDR)));
    if (header == nullptr) return false;
    header->lpData = static_cast<char*>(std::calloc(1, kBufferBytes));
    if (header->lpData == nullptr) return false;
    header->dwBufferLength = kBufferBytes;
  }
  return true;
}

void AudioDeviceWaveOut::Player::FreeBuffers() {
  for (auto& header : headers_) {
    if (header == nullptr) continue;
    std::free(header->lpData);
    std::free(header);
    header = nullptr;
  }
}

// Renders under the lock but prepares and writes without it, since those calls can block. The
// device may be detached in between, hence the second test before the played frames are recycled.
// A buffer holds 9600 / (2 * 2) = 2400 stereo frames, 50 ms at 48 kHz.
void AudioDeviceWaveOut::Player::Submit(int index) {
  winmm::WAVEHDR* header = headers_[index];
  std::int64_t old = 0;
  {
    std::lock_guard lock(deviceLock_);
    if (device_ == nullptr) return;
    old = device_->readPosition_;
    device_->RenderInt16(reinterpret_cast<std::int16_t*>(header->lpData), kBufferBytes / (channels_ * 2));
  }
  // Drops the WHDR_DONE of the last trip, which Play would otherwise take for a finished buffer.
  winmm::SetHeaderFlags(*header, 0);
  if (output_->Prepare(waveOut_, header) == winmm::MMSYSERR_NOERROR) output_->Write(waveOut_, header);
  std::lock_guard lock(deviceLock_);
  if (device_ != nullptr) device_->RecyclePlayed(old);
}

int AudioDeviceWaveOut::Player::Run() {
  // Whatever happens to the device, the player lasts until this returns.
  const std::shared_ptr<Player> self = std::move(running_);
  return Play();
}

int AudioDeviceWaveOut::Player::Play() {
  winmm::WAVEFORMATEX waveFormat{};
  {
    std::lock_guard lock(deviceLock_);
    if (device_ == nullptr) return com::E_FAIL;
    channels_ = device_->format_.channels;
    waveFormat.nSamplesPerSec = device_->format_.rate;
  }
  waveFormat.wFormatTag = winmm::WAVE_FORMAT_PCM;
  waveFormat.nChannels = static_cast<std::uint16_t>(channels_);
  waveFormat.wBitsPerSample = 16;
  waveFormat.nBlockAlign = static_cast<std::uint16_t>(channels_ * 2);
  waveFormat.nAvgBytesPerSec = waveFormat.nBlockAlign * waveFormat.nSamplesPerSec;
  if (output_->Open(&waveOut_, &waveFormat, reinterpret_cast<std::uintptr_t>(&WaveCallback),
                    reinterpret_cast<std::uintptr_t>(this)) != winmm::MMSYSERR_NOERROR) {
    waveOut_ = nullptr;
    return com::E_FAIL;
  }
  threadRunning_ = true;
  if (AllocateBuffers()) {
    {
      // The device may have gone while Open was held up.
      std::lock_guard lock(deviceLock_);
      if (device_ != nullptr) {
        device_->nominalRate_ = waveFormat.nSamplesPerSec;
        device_->lead_ = 0;
      }
    }
    index_ = 0;
    const qd::os::Handle* handles[kEventCount] = {&events_[0], &events_[1], &events_[2], &events_[3],
                                                  &events_[4]};
    for (;;) {
      const int which = qd::os::WaitForHandles(handles, false, qd::os::kInfinite);
      if (which < 0 || which == kQuit) break;
      if (which == kStop) {
        state_ = kStopped;
        // Reset hands back the queued buffers as done. The kBufferDone pass that follows finds
        // kStopped, so it unprepares them without queuing them again.
        output_->Reset(waveOut_);
      } else if (which == kStart) {
        // Submitting again here would write into buffers that are still queued.
        if (state_ == kRunning) continue;
        if (state_ == kPaused) {
          output_->Restart(waveOut_);
          state_ = kRunning;
          continue;
        }
        if (index_ >= kBufferCount) index_ = 0;
        for (int i = index_; i < kBufferCount; ++i) Submit(i);
        index_ = 0;
        state_ = kRunning;
      } else if (which == kBufferDone) {
        // One wake may stand for several finished buffers: with 1 and 2 done and 3 still playing,
        // the loop handles two and stops at 3. While stopped, nothing here clears WHDR_DONE, so
        // the count ends the pass after one round.
        for (int n = 0; n < kBufferCount && (winmm::HeaderFlags(*headers_[index_]) & winmm::WHDR_DONE); ++n) {
          winmm::WAVEHDR* header = headers_[index_];
          output_->Unprepare(waveOut_, header);
          std::memset(header->lpData, 0, kBufferBytes);
          if (state_ != kStopped) Submit(index_);
          index_ = (index_ + 1) % kBufferCount;
        }
      }
    }
  }
  // Wave-out refuses to close while buffers are queued, so Reset returns them first. The headers
  // are freed after Close, when the sound system no longer refers to them.
  output_->Reset(waveOut_);
  output_->Close(waveOut_);
  waveOut_ = nullptr;
  FreeBuffers();
  threadRunning_ = false;
  return 0;
}

std::shared_ptr<AudioDeviceWaveOut::Output> AudioDeviceWaveOut::SystemOutput() {
  return std::make_shared<SystemWaveOut>();
}

AudioDeviceWaveOut::AudioDeviceWaveOut() : AudioDeviceWaveOut(SystemOutput()) {}

AudioDeviceWaveOut::AudioDeviceWaveOut(std::shared_ptr<Output> output)
    : player_(std::make_shared<Player>(this, std::move(output))) {}

AudioDeviceWaveOut::~AudioDeviceWaveOut() {
  if (thread_ != nullptr) {
    player_->Signal(Player::kQuit);
    // Waits on the process clock; a thread still held by the sound system
    // after that is cut off from the device and left to end by itself.
    thread_->Wait(kCloseWaitMilliseconds);
    thread_->Release();
    thread_ = nullptr;
  }
  // Runs even when no thread was made or the wait ran out, and before the base class with the ring
  // is destroyed.
  player_->Detach();
}

bool AudioDeviceWaveOut::ThreadRunning() const { return player_->threadRunning_.load(); }

std::int32_t AudioDeviceWaveOut::GetState() const { return player_->state_.load(); }

std::int32_t AudioDeviceWaveOut::Prepare() {
  // Works once only: prepared_ is set before the thread is created and never cleared, so a second
  // call fails even after a failed first one.
  if (prepared_) return com::E_FAIL;
  player_->state_ = kStopped;
  prepared_ = true;
  format_.bits = 16;
  format_.bytesPerSample = 2;
  thread_ = qd::os::Thread::Create(player_.get(), "qd::audio::AudioDeviceWaveOut::Run");
  if (thread_ == nullptr) return com::E_FAIL;
  thread_->SetPriority(6);
  // Set before Start, because Run takes it as its first act. If the thread does not start,
  // resetting it ends the self-ownership.
  player_->running_ = player_;
  if (thread_->Start() < 0) player_->running_.reset();
  return 0;
}

std::int32_t AudioDeviceWaveOut::Start() {
  player_->Signal(Player::kStart);
  if (sink_ != nullptr) sink_->Started(sinkCookie_);
  return 0;
}

std::int32_t AudioDeviceWaveOut::Stop() {
  player_->Signal(Player::kStop);
  if (sink_ != nullptr) sink_->Stopped(sinkCookie_);
  return 0;
}

}  // namespace qd::audio
