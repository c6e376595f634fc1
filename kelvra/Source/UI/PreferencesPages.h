#pragma once

#include <vector>

#include "yului/dialogs/UI_PageBase.h"

namespace kelvra::ui {

// The five pages of the Preferences dialog, in the order the dialog lists
// them: Appearance (35211), File Handling (35206), Quality Monitoring
// (35205), Recording and Playback (35204), Still Images (35210). Until the
// settings pages are built each is an empty page with its name; the
// settings pages replace them here.
std::vector<boost::intrusive_ptr<yului::dialogs::UI_PageBase>> MakePreferencesPages();

}  // namespace kelvra::ui
