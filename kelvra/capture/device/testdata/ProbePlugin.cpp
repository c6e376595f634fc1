// A capture plug-in for the device manager's load tests. What it answers is
// fixed when it is built (PROBE_TYPE_HIGH, PROBE_VERSION, PROBE_CALLBACKS_RESULT,
// PROBE_NO_ENTRY); the devices it lists come from the file named by the
// environment variable KELVRA_PROBE_DEVICES, one "identity|name|kind" a line,
// read at every listing.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "capture/device/CapturePluginProtocol.h"

#ifndef PROBE_TYPE_HIGH
#define PROBE_TYPE_HIGH 0x4B56506C
#endif
#ifndef PROBE_VERSION
#define PROBE_VERSION 0x05000400
#endif
#ifndef PROBE_CALLBACKS_RESULT
#define PROBE_CALLBACKS_RESULT 0
#endif

namespace {

std::int32_t Answer(std::int32_t code, std::intptr_t argument1, std::intptr_t argument2) {
  using namespace trovan::device;
  switch (code) {
    case kCodeInitialise:
      return 0;
    case kCodeTypeCode: {
      auto* type = reinterpret_cast<PluginTypeCode*>(argument2);
      type->low = kTypeCodeLow;
      type->high = PROBE_TYPE_HIGH;
      return 0;
    }
    case kCodeVersion:
      *reinterpret_cast<std::uint32_t*>(argument2) = PROBE_VERSION;
      return 0;
    case kCodeCallbacks:
      return argument1 != 0 ? PROBE_CALLBACKS_RESULT : -1;
    case kCodeListDevices: {
      auto* entries = reinterpret_cast<std::vector<PluginDeviceEntry>*>(argument2);
      const char* list = std::getenv("KELVRA_PROBE_DEVICES");
      if (list == nullptr) return 0;
      std::ifstream file(list);
      std::string line;
      while (std::getline(file, line)) {
        std::size_t a = line.find('|');
        std::size_t b = line.find('|', a == std::string::npos ? a : a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        // The tests' lists are ASCII: each byte its own character.
        const std::string name = line.substr(a + 1, b - a - 1), identity = line.substr(0, a);
        entries->push_back(PluginDeviceEntry{std::u16string(name.begin(), name.end()),
                                             std::u16string(identity.begin(), identity.end()),
                                             static_cast<std::uint32_t>(std::atoi(line.c_str() + b + 1))});
      }
      return 0;
    }
    case kCodeOpenDevice:
      return 0;
    default:
      return 0;
  }
}

}  // namespace

#ifndef PROBE_NO_ENTRY
extern "C" __attribute__((visibility("default"))) std::int32_t EntryPoint(std::int32_t code,
                                                                          std::intptr_t argument1,
                                                                          std::intptr_t argument2) {
  return Answer(code, argument1, argument2);
}
#else
extern "C" __attribute__((visibility("default"))) std::int32_t SomethingElse(std::int32_t code,
                                                                             std::intptr_t argument1,
                                                                             std::intptr_t argument2) {
  return Answer(code, argument1, argument2);
}
#endif
