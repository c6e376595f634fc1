#include <cwctype>

#include "capture/audio/AudioDevice.h"
#include "capture/audio/AudioDeviceASIO.h"
#include "capture/audio/AudioDeviceKernelStream.h"
#include "capture/audio/AudioDeviceWaveOut.h"
#include "com/Result.h"

namespace qd::audio {

namespace {

bool HasPrefix(const std::u16string& name, const char* prefix) {
  std::size_t i = 0;
  for (; prefix[i] != 0; ++i) {
    if (i >= name.size()) return false;
    char16_t c = name[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != static_cast<char16_t>(prefix[i])) return false;
  }
  return true;
}

}  // namespace

std::int32_t CreateAudioDevice(const std::u16string& name, AudioDevice** device) {
  if (device == nullptr) return com::E_INVALIDARG;
  if (*device != nullptr) {
    (*device)->Release();
    *device = nullptr;
  }
  if (name.empty() || HasPrefix(name, "@wave:")) {
    // The rest of the name does not matter: wave-out always plays on the
    // system's default output.
    *device = new AudioDeviceWaveOut();
    return 0;
  }
  if (HasPrefix(name, "@asio:")) {
    auto* asio = new trovan::asio::AudioDeviceASIO();
    const std::int32_t status = asio->Open(name.substr(6));
    if (status != 0) {
      asio->Release();
      return status;
    }
    *device = asio;
    return 0;
  }
  if (HasPrefix(name, "@ks:")) {
    // The rest of the name is not used: the first render filter that takes
    // the format plays.
    auto* kernel = new AudioDeviceKernelStream();
    const std::int32_t status = kernel->Open();
    if (status != 0) {
      kernel->Release();
      return status;
    }
    *device = kernel;
    return 0;
  }
  return com::E_FAIL;
}

}  // namespace qd::audio
