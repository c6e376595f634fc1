#pragma once

#include <cstdint>

namespace QV {

// Fills the timeline table of the plug-in suite record with the render
// library's four entries (a clip's video bounds, a clip's nested sequence
// rendered as a new CPix or into a plug-in's frame, a timeline's sequence
// rendered); 0. The entries stay when the library stops.
std::int32_t InstallTimelineHooks();

}  // namespace QV
