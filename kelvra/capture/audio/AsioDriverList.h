#pragma once

#include <string>
#include <vector>

namespace trovan::asio {

// One entry of the audio output choices: the name CreateAudioDevice takes
// and the name the user sees.
struct AudioOutputChoice {
  std::u16string deviceName;
  std::u16string displayName;
};

// Run once by the application at start-up: makes the driver list and
// appends {"@asio:" + name, name} for each of the first 8 drivers to the
// choice list.
void EnumerateASIODrivers();
// The ASIO output choices found at start-up.
const std::vector<AudioOutputChoice>& GetASIODeviceList();

// The application's main window, which ASIO drivers are initialised with;
// the monitor layer registers it before any ASIO device opens (null until
// then, and ASIO devices refuse to open).
void SetMainWindowHandle(void* window);
void* GetMainWindowHandle();

}  // namespace trovan::asio
