#include "Soundmill/AudioDeviceObject.h"

#include <SDL.h>

#include <atomic>
#include <mutex>

#include "KWBFoundation/ClassFactory.h"
#include "KWBFoundation/RefCounted.h"
#include "Soundmill/AudioRenderer.h"

namespace QV {
namespace {

constexpr char kClassIDText[] = "C50F836C-F5ED-4b54-9316-D07E2F9B1DF6";

// The process's holds on the driver.
struct HostInstance {
  std::mutex lock;
  std::int32_t holds = 0;
  bool up = false;
};
HostInstance& Host() {
  static HostInstance host;
  return host;
}

void AcquireHold() {
  HostInstance& host = Host();
  std::lock_guard<std::mutex> hold(host.lock);
  if (host.holds++ == 0) {
    // No driver (no sound card, no server) is no failure of the hold: the
    // outputs that open later answer for themselves.
    // SDL's sound starts its event queue, which would take SIGINT and SIGTERM
    // for a quit event nobody reads: the program would no longer end on them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    host.up = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    SDL_TLSCleanup();
  }
}

void ReleaseHold() {
  HostInstance& host = Host();
  std::lock_guard<std::mutex> hold(host.lock);
  if (host.holds == 0) return;
  if (--host.holds == 0 && host.up) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_TLSCleanup();
    host.up = false;
  }
}

class AudioDeviceObject final : public IAudioDeviceObject, public IAudioDevice {
 public:
  std::int32_t AddRef() override { return ++count_; }
  std::int32_t Release() override {
    const std::int32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid == kIID_IAudioDeviceObject || iid == KWB::kIID_KWBUnknown) {
      *object = static_cast<IAudioDeviceObject*>(this);
    } else if (iid == kIID_IAudioDevice) {
      *object = static_cast<IAudioDevice*>(this);
    } else {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    AddRef();
    return 0;
  }
  void AcquireHostInstance() override { AcquireHold(); }
  void ReleaseHostInstance() override { ReleaseHold(); }
  // The device's rate and layout; what plays into it is the output's
  // business, so the channels open and close nothing here.
  double GetSampleRate() override { return 48000.0; }
  std::uint32_t GetChannelCount() override { return 2; }
  void OpenChannels(const std::vector<std::uint32_t>&) override {}
  void CloseChannels() override {}

 private:
  ~AudioDeviceObject() = default;

  std::atomic<std::int32_t> count_{0};
};

}  // namespace

void RegisterAudioDeviceObjectClass() {
  KWB::ClassFactory::RegisterKWBClass(
      kClassIDText, "kAudioDeviceObjectClassID", "AudioDeviceObject",
      [](KWB::InterfaceRef<KWB::KWBUnknown>& object) {
        object = KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<IAudioDeviceObject*>(new AudioDeviceObject));
      });
}

void UnregisterAudioDeviceObjectClass() { KWB::ClassFactory::UnregisterKWBClass(kCLSID_AudioDeviceObject); }

std::int32_t AudioDeviceHostHolds() {
  HostInstance& host = Host();
  std::lock_guard<std::mutex> hold(host.lock);
  return host.holds;
}

bool AudioDeviceHostInstanceUp() {
  HostInstance& host = Host();
  std::lock_guard<std::mutex> hold(host.lock);
  return host.up;
}

}  // namespace QV
