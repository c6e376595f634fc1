#pragma once

#include <string>
#include <vector>

#include "Source/UI/Dialogs/DialogBase.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_Popup.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/controls/UI_TextButton.h"

namespace kelvra::ui {

// "Auto-Match Import": the options an Auto-Match import reads from the
// preferences after OK: whether matching is limited to the placeholders of
// one camera ("MultiCamera"), which camera ("ImportCameraLabel"), and the
// camera clock's offset ("CameraOffsetString", shown as the running camera
// time and changed through the camera date and time dialog). Cancel puts
// the camera choice back; a changed offset stays. Modal, UI thread.
class ImportDialog : public DialogBase {
 public:
  ImportDialog(yului::drawbot::SupplierInterface* supplier, yului::ui::UI_Node* parent);
  ~ImportDialog() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::ImportDialog"; }

  // The popup's order: the first collected label, then the others in
  // ascending order of their UTF-16 units.
  static std::vector<std::u16string> PopupOrder(std::vector<std::u16string> labels);

  void UI_DoTimerNotify(std::uint32_t id) override;

 private:
  using UInt = qd::property::Property<std::uint32_t, qd::property::kTypeUInt32>;

  void BuildControls();
  void UpdateCameraTimeText();
  void EnableCameraChoice();
  std::u16string SelectedLabel() const;
  void OnCameraLabelChanged();
  void OnSingleCameraChanged();
  void OnButton(yului::controls::UI_TextButton* button);
  void OnPostClose(int response);

  UInt multiCamera_;
  qd::property::WideStringMember cameraLabel_;
  qd::property::StringMember offsetText_;
  bool noLabels_ = false;
  std::u16string labelAtOpen_;
  std::uint32_t multiCameraAtOpen_ = 0;
  std::uint32_t timer_ = 0;

  boost::intrusive_ptr<yului::controls::UI_Checkbox> singleCamera_;
  boost::intrusive_ptr<yului::controls::UI_StaticText> cameraText_, timeText_;
  boost::intrusive_ptr<yului::controls::UI_Popup> cameraPopup_;
  boost::intrusive_ptr<yului::controls::UI_TextButton> changeTime_, help_;
};

}  // namespace kelvra::ui
