/*
 * Plays 16-bit PCM through SDL behind the waveOut calls. waveOutOpen creates the device,
 * waveOutWrite queues prepared headers, and SDL's audio thread drains the queue in Fill, which
 * marks finished headers done and reports them to the callback. The queue, the position in its
 * front buffer and the pause flag are shared between threads, so the calls here change them under
 * SDL's device lock. A header passes through prepare, write, done and unprepare, and the device
 * closes only with an empty queue.
 */
#include "winmm/WaveOut.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>

namespace winmm {

struct WaveOutDevice {
  SDL_AudioDeviceID id = 0;
  WaveOutProc callback = nullptr;
  std::uintptr_t instance = 0;
  // Guarded by SDL's device lock: the audio thread reads it in Fill.
  std::deque<WAVEHDR*> queue;
  std::uint32_t offset = 0;  // bytes of the front buffer already played
  bool paused = false;
};

namespace {

// Runs the callback on the calling thread: for buffers that finish playing that is SDL's audio
// thread, for the open, close and reset messages the caller's own.
void Notify(WaveOutDevice* device, std::uint32_t message, WAVEHDR* header) {
  if (device->callback != nullptr)
    device->callback(device, message, device->instance, reinterpret_cast<std::uintptr_t>(header), 0);
}

// SDL's audio thread asks for `length` bytes. Whole buffers that have been
// taken are marked done and reported after the copy.
void Fill(void* user, Uint8* stream, int length) {
  auto* device = static_cast<WaveOutDevice*>(user);
  WAVEHDR* finished[64];
  int finishedCount = 0;
  int written = 0;
  // With 2048 bytes asked and a front buffer of 3000, the first call takes 2048 and leaves offset
  // at 2048. The next takes the remaining 952, removes the buffer and fills 1096 bytes from the
  // one behind it. A pause leaves both queue and offset in place.
  while (!device->paused && written < length && !device->queue.empty()) {
    WAVEHDR* header = device->queue.front();
    const std::uint32_t left = header->dwBufferLength - device->offset;
    // Compared in 64 bits, because `left` is unsigned and may exceed what an int holds.
    const auto take = static_cast<std::uint32_t>(std::min<std::int64_t>(left, length - written));
    std::memcpy(stream + written, header->lpData + device->offset, take);
    written += static_cast<int>(take);
    device->offset += take;
    // Also true at once for a buffer of zero length, which is therefore returned and does not hold
    // up the queue.
    if (device->offset >= header->dwBufferLength) {
      device->queue.pop_front();
      device->offset = 0;
      SetHeaderFlags(*header, (HeaderFlags(*header) & ~WHDR_INQUEUE) | WHDR_DONE);
      if (finishedCount < 64) {
        finished[finishedCount++] = header;
      } else {
        // More than 64 tiny buffers can finish in one call; those beyond the array are reported on
        // the spot so that none goes missing.
        Notify(device, WOM_DONE, header);
      }
    }
  }
  // Zero is silence for signed samples. SDL plays the whole block, so the part the queue could not
  // fill must be written too.
  if (written < length) std::memset(stream + written, 0, static_cast<std::size_t>(length - written));
  for (int i = 0; i < finishedCount; ++i) Notify(device, WOM_DONE, finished[i]);
}

}  // namespace

MMRESULT waveOutOpen(HWAVEOUT* device, std::uint32_t deviceId, const WAVEFORMATEX* format,
                     std::uintptr_t callback, std::uintptr_t instance, std::uint32_t flags) {
  if (device == nullptr || format == nullptr) return MMSYSERR_INVALPARAM;
  *device = nullptr;
  if (deviceId != WAVE_MAPPER) return MMSYSERR_BADDEVICEID;
  const std::uint32_t kind = flags & 0x00070000u;
  if (kind != CALLBACK_FUNCTION && kind != CALLBACK_NULL) return MMSYSERR_INVALFLAG;
  // Block alignment must agree with the channel count, 4 bytes for 16-bit stereo, because Fill
  // copies bytes without looking at sample boundaries.
  if (format->wFormatTag != WAVE_FORMAT_PCM || format->wBitsPerSample != 16 || format->nChannels == 0 ||
      format->nChannels > 8 || format->nSamplesPerSec == 0 || format->nBlockAlign != format->nChannels * 2)
    return WAVERR_BADFORMAT;
  // SDL's sound starts its event queue, which would take SIGINT and SIGTERM
  // for a quit event nobody reads: the program would no longer end on them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    // SDL keeps its error text per thread until told to let it go.
    SDL_TLSCleanup();
    return MMSYSERR_NODRIVER;
  }

  auto* opened = new WaveOutDevice();
  if (kind == CALLBACK_FUNCTION) opened->callback = reinterpret_cast<WaveOutProc>(callback);
  opened->instance = instance;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(format->nSamplesPerSec);
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(format->nChannels);
  // Sample frames per callback: at 44100 Hz, 512 are about 12 ms of sound.
  want.samples = 512;
  want.callback = Fill;
  want.userdata = opened;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the hardware plays.
  opened->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (opened->id == 0) {
    delete opened;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_TLSCleanup();
    return MMSYSERR_NODRIVER;
  }
  *device = opened;
  // The handle is stored before this call, so a callback that reads the caller's variable finds it
  // set. SDL opens devices paused, and playback starts on the next line.
  Notify(opened, WOM_OPEN, nullptr);
  SDL_PauseAudioDevice(opened->id, 0);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  SDL_LockAudioDevice(device->id);
  // Buffers still queued would never be reported, so closing is refused; waveOutReset empties the
  // queue first.
  const bool playing = !device->queue.empty();
  SDL_UnlockAudioDevice(device->id);
  if (playing) return WAVERR_STILLPLAYING;
  // SDL ends the audio thread before this returns, so Fill can no longer reach the device deleted
  // below.
  SDL_CloseAudioDevice(device->id);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  SDL_TLSCleanup();
  Notify(device, WOM_CLOSE, nullptr);
  delete device;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, std::uint32_t size) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size < sizeof(WAVEHDR) || header->lpData == nullptr) return MMSYSERR_INVALPARAM;
  SetHeaderFlags(*header, HeaderFlags(*header) | WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, std::uint32_t size) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  // The audio thread may still read a queued buffer, so its header cannot be given up yet.
  if (HeaderFlags(*header) & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  SetHeaderFlags(*header, HeaderFlags(*header) & ~WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, std::uint32_t size) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (!(HeaderFlags(*header) & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (HeaderFlags(*header) & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  SDL_LockAudioDevice(device->id);
  // The flags change before the header is queued and under the lock, so Fill cannot finish a
  // buffer first and have its done mark overwritten. Only the pointer is queued: header and
  // samples must stay alive until the buffer is done.
  SetHeaderFlags(*header, (HeaderFlags(*header) & ~WHDR_DONE) | WHDR_INQUEUE);
  device->queue.push_back(header);
  SDL_UnlockAudioDevice(device->id);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPause(HWAVEOUT device) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  SDL_LockAudioDevice(device->id);
  device->paused = true;
  SDL_UnlockAudioDevice(device->id);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutRestart(HWAVEOUT device) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  SDL_LockAudioDevice(device->id);
  // Playback goes on from the kept offset, in the middle of a buffer if the pause fell there.
  device->paused = false;
  SDL_UnlockAudioDevice(device->id);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT device) {
  if (device == nullptr) return MMSYSERR_INVALHANDLE;
  std::deque<WAVEHDR*> returned;
  SDL_LockAudioDevice(device->id);
  // Swapping takes the whole queue in one step, and Fill plays silence from then on. The offset
  // belonged to the old front buffer, so it goes back to zero for the next one written.
  returned.swap(device->queue);
  device->offset = 0;
  for (WAVEHDR* header : returned)
    SetHeaderFlags(*header, (HeaderFlags(*header) & ~WHDR_INQUEUE) | WHDR_DONE);
  SDL_UnlockAudioDevice(device->id);
  // Reported after the lock is released, so the callbacks do not hold up the audio thread. By then
  // the returned headers are all marked done.
  for (WAVEHDR* header : returned) Notify(device, WOM_DONE, header);
  return MMSYSERR_NOERROR;
}

}  // namespace winmm
