/*
 * Builds the pages of the Preferences dialog, giving each the same supplier, resources and
 * application and its own command id. Building order and listing order differ, so the pages are
 * first held in named locals and then put in the dialog's order.
 */
#include "Source/UI/PreferencesPages.h"

#include "Source/UI/CommandIds.h"
#include "Source/UI/Dialogs/AppSettingsPageFileHandling.h"
#include "Source/UI/Dialogs/AppSettingsPageRQM.h"
#include "Source/UI/Dialogs/AppSettingsPageRecording.h"
#include "Source/UI/Dialogs/AppSettingsPageStillImages.h"
#include "Source/UI/Dialogs/AppSettingsPageUIBrightness.h"

namespace kelvra::ui {

std::vector<boost::intrusive_ptr<yului::dialogs::UI_PageBase>> MakePreferencesPages(
    yului::drawbot::SupplierInterface* supplier, yului::utility::ResourceManager* resources, App* app) {
  using Page = boost::intrusive_ptr<yului::dialogs::UI_PageBase>;
  // Each page goes straight into a counted pointer, so pages already built are released if a later
  // constructor throws.
  const Page recording(
      new AppSettingsPageRecording(supplier, resources, command::kPreferencesRecording, app));
  const Page rqm(new AppSettingsPageRQM(supplier, resources, command::kPreferencesQualityMonitoring, app));
  const Page fileHandling(
      new AppSettingsPageFileHandling(supplier, resources, command::kPreferencesFileHandling, app));
  const Page stills(
      new AppSettingsPageStillImages(supplier, resources, command::kPreferencesStillImages, app));
  // Keyed by the general kEditPreferences command, where the other four have a kPreferences id of
  // their own.
  const Page appearance(new AppSettingsPageUIBrightness(supplier, resources, command::kEditPreferences, app));
  // The list copies the pointers, and the locals give up their references on return.
  return {appearance, fileHandling, rqm, recording, stills};
}

}  // namespace kelvra::ui
