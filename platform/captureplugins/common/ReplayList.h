#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FrameSource.h"
#include "PluginSettings.h"

namespace captureplugins {

// The devices of a replay camera: one per "<prefix>.file" entry whose file
// exists (a file that goes away is a camera unplugged). Names are
// "<label> <file name>", identities "<label>:<absolute path>". The entries
// "<prefix>.pace" ("clock" or "fast"), "<prefix>.frames" (a limit, 0 none)
// hold for all of them.
std::vector<ListedDevice> ListReplayFiles(
    const PluginSettings& settings, const std::string& prefix, const std::u16string& label,
    std::uint32_t kind, const std::function<std::shared_ptr<FrameSource>(const std::string& path)>& make);

// Pacing and frame limit of "<prefix>.pace" and "<prefix>.frames".
void ReadPacing(const PluginSettings& settings, const std::string& prefix, ListedDevice* entry);

std::u16string Utf16Of(const std::string& text);

}  // namespace captureplugins
