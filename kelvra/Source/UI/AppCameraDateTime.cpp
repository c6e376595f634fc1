/*
 * Lets the user edit the stored camera offset through a dialog.
 */
#include "Source/UI/App.h"

namespace kelvra::ui {

void App::SetCameraDateTime() {
  std::string offset = CameraOffsetString.Get();
  services_->RunCameraOffsetDialog(offset);
  CameraOffsetString = offset;
}

}  // namespace kelvra::ui
