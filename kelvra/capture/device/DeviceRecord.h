#pragma once

#include <cstdint>
#include <string>

namespace trovan::device {

class DeviceUser;
struct PluginRecord;

// One attached device as the device manager knows it.
struct DeviceRecord {
  std::u16string name;      // the plug-in's display name
  std::u16string identity;  // recognises the device across rescans
  std::uint32_t kind = 0;
  std::uint32_t id = 0;
  DeviceUser* user = nullptr;      // the open device object, null while closed
  PluginRecord* plugin = nullptr;  // the plug-in that listed it
  std::uint32_t streamKind = 0;    // the kind, with raw (1) read as 4
};

}  // namespace trovan::device
