#pragma once

#include <vector>

#include "yului/dialogs/UI_PageBase.h"
#include "yului/drawbot/SupplierInterface.h"

namespace yului::utility {
class ResourceManager;
}

namespace kelvra::ui {

class App;

// The five pages of the Preferences dialog, built in the order Recording and
// Playback, Quality Monitoring, File Handling, Still Images, Appearance,
// and returned in the order the dialog lists them: Appearance (35211), File
// Handling (35206), Quality Monitoring (35205), Recording and Playback
// (35204), Still Images (35210).
std::vector<boost::intrusive_ptr<yului::dialogs::UI_PageBase>> MakePreferencesPages(
    yului::drawbot::SupplierInterface* supplier, yului::utility::ResourceManager* resources, App* app);

}  // namespace kelvra::ui
