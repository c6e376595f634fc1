#pragma once

#include "yului/sharedui/YULAboutDlog.h"

namespace kelvra::ui {

// The splash screen shown while the program starts: the picture
// "P_Splash_N" with the layout "Splash" over it at (120, 120), its legal
// notice in the program's slate blue. The framework shows and closes it.
class AppSplashDialog : public yului::sharedui::YULAboutDlog {
 public:
  explicit AppSplashDialog(yului::ui::UI_Node* parent);
  const char* UI_GetClassName() const override { return "kelvra::ui::AppSplashDialog"; }

  // The id of the legal notice in the layout.
  static constexpr const char* kLegalTextID = "ID_TEXT_LEGAL";
};

// Runs the About box modally: the picture "kv_about_screen" with the layout
// "About" over it at (120, 100), the version " 5.0.0." and the build number.
void ShowAboutBox(yului::ui::UI_Node* parent);

}  // namespace kelvra::ui
