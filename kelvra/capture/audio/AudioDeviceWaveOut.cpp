#include "capture/audio/AudioDeviceWaveOut.h"

#include <cstdlib>
#include <cstring>

#include "com/Result.h"
#include "framework/os/Handle.h"
#include "framework/os/WaitObject.h"

namespace qd::audio {

AudioDeviceWaveOut::AudioDeviceWaveOut() = default;

AudioDeviceWaveOut::~AudioDeviceWaveOut() {
  if (thread_ != nullptr) {
    Signal(kQuit);
    thread_->Wait(qd::os::kInfinite);
    thread_->Release();
    thread_ = nullptr;
  }
  for (auto& event : events_) event.Close();
}

std::int32_t AudioDeviceWaveOut::Prepare() {
  if (prepared_) return com::E_FAIL;
  state_ = kStopped;
  prepared_ = true;
  format_.bits = 16;
  format_.bytesPerSample = 2;
  thread_ = qd::os::Thread::Create(this, "qd::audio::AudioDeviceWaveOut::Run");
  if (thread_ == nullptr) return com::E_FAIL;
  thread_->Start();
  return 0;
}

std::int32_t AudioDeviceWaveOut::Start() {
  Signal(kStart);
  if (sink_ != nullptr) sink_->Started(sinkCookie_);
  return 0;
}

std::int32_t AudioDeviceWaveOut::Stop() {
  Signal(kStop);
  if (sink_ != nullptr) sink_->Stopped(sinkCookie_);
  return 0;
}

void AudioDeviceWaveOut::WaveCallback(winmm::HWAVEOUT, std::uint32_t message, std::uintptr_t instance,
                                      std::uintptr_t, std::uintptr_t) {
  if (message == winmm::WOM_DONE) reinterpret_cast<AudioDeviceWaveOut*>(instance)->Signal(kBufferDone);
}

bool AudioDeviceWaveOut::AllocateBuffers() {
  for (auto& header : headers_) {
    header = static_cast<winmm::WAVEHDR*>(std::calloc(1, sizeof(winmm::WAVEHDR)));
    if (header == nullptr) return false;
    header->lpData = static_cast<char*>(std::calloc(1, kBufferBytes));
    if (header->lpData == nullptr) return false;
    header->dwBufferLength = kBufferBytes;
  }
  return true;
}

void AudioDeviceWaveOut::FreeBuffers() {
  for (auto& header : headers_) {
    if (header == nullptr) continue;
    std::free(header->lpData);
    std::free(header);
    header = nullptr;
  }
}

void AudioDeviceWaveOut::Submit(int index) {
  winmm::WAVEHDR* header = headers_[index];
  const std::uint32_t frames = kBufferBytes / (format_.channels * 2);
  const std::int64_t old = readPosition_;
  RenderInt16(reinterpret_cast<std::int16_t*>(header->lpData), frames);
  winmm::SetHeaderFlags(*header, 0);
  if (winmm::waveOutPrepareHeader(waveOut_, header, sizeof(winmm::WAVEHDR)) == winmm::MMSYSERR_NOERROR)
    winmm::waveOutWrite(waveOut_, header, sizeof(winmm::WAVEHDR));
  RecyclePlayed(old);
}

int AudioDeviceWaveOut::Run() {
  waveFormat_ = winmm::WAVEFORMATEX{};
  waveFormat_.wFormatTag = winmm::WAVE_FORMAT_PCM;
  waveFormat_.nChannels = static_cast<std::uint16_t>(format_.channels);
  waveFormat_.nSamplesPerSec = format_.rate;
  waveFormat_.wBitsPerSample = 16;
  waveFormat_.nBlockAlign = static_cast<std::uint16_t>(format_.channels * 2);
  waveFormat_.nAvgBytesPerSec = waveFormat_.nBlockAlign * format_.rate;
  if (winmm::waveOutOpen(&waveOut_, winmm::WAVE_MAPPER, &waveFormat_,
                         reinterpret_cast<std::uintptr_t>(&WaveCallback),
                         reinterpret_cast<std::uintptr_t>(this),
                         winmm::CALLBACK_FUNCTION | winmm::WAVE_ALLOWSYNC) != winmm::MMSYSERR_NOERROR) {
    waveOut_ = nullptr;
    return com::E_FAIL;
  }
  threadRunning_ = true;
  if (AllocateBuffers()) {
    nominalRate_ = format_.rate;
    lead_ = 0;
    index_ = 0;
    thread_->SetPriority(6);

    const qd::os::Handle* handles[kEventCount] = {&events_[0], &events_[1], &events_[2], &events_[3],
                                                  &events_[4]};
    for (;;) {
      const int which = qd::os::WaitForHandles(handles, false, qd::os::kInfinite);
      if (which < 0 || which == kQuit) break;
      if (which == kStop) {
        state_ = kStopped;
        winmm::waveOutReset(waveOut_);
      } else if (which == kStart) {
        if (state_ == kRunning) continue;
        if (state_ == kPaused) {
          winmm::waveOutRestart(waveOut_);
          state_ = kRunning;
          continue;
        }
        if (index_ >= kBufferCount) index_ = 0;
        for (int i = index_; i < kBufferCount; ++i) Submit(i);
        index_ = 0;
        state_ = kRunning;
      } else if (which == kBufferDone) {
        for (int n = 0; n < kBufferCount && (winmm::HeaderFlags(*headers_[index_]) & winmm::WHDR_DONE); ++n) {
          winmm::WAVEHDR* header = headers_[index_];
          winmm::waveOutUnprepareHeader(waveOut_, header, sizeof(winmm::WAVEHDR));
          std::memset(header->lpData, 0, kBufferBytes);
          if (state_ != kStopped) Submit(index_);
          index_ = (index_ + 1) % kBufferCount;
        }
      }
    }
  }
  winmm::waveOutReset(waveOut_);
  winmm::waveOutClose(waveOut_);
  waveOut_ = nullptr;
  FreeBuffers();
  threadRunning_ = false;
  return 0;
}

}  // namespace qd::audio
