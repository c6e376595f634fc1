#pragma once

#include <memory>
#include <string>

#include "KWBFoundation/Module.h"
#include "capture/device/CapturePluginProtocol.h"

namespace trovan::device {

// A loaded capture plug-in module.
struct PluginRecord {
  std::u16string fileName;              // without the folder
  std::shared_ptr<KWB::Module> module;  // counted: the module stays loaded while a copy lives
  EntryPointFunction entry = nullptr;
};

}  // namespace trovan::device
