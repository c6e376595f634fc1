#pragma once

#include <cstdint>

#include "Source/UI/CAppPropsManager.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_ControlChangedMessage.h"
#include "yului/controls/UI_HotTextNumber.h"
#include "yului/controls/UI_Popup.h"
#include "yului/controls/UI_RadioButton.h"
#include "yului/controls/UI_RadioGroup.h"
#include "yului/ui/UI_Dialog.h"
#include "yului/ui/UI_NodeBuilder.h"

namespace kelvra::ui {

// "Monitor Settings": the framing aids of the Field Monitor (monitor aspect,
// letterbox, grid, safe margins, split-screen opacity). Every control writes
// its preference key at once, so the monitor follows while the dialog is
// open; OK keeps the values, any other end writes back, in table order,
// each value that differs from the one found at opening. Modal, UI thread;
// made for one run by its opener.
class MonitorSettingsDialog : public yului::ui::UI_Dialog, public appProps::CAppPropsManager {
 public:
  MonitorSettingsDialog(yului::drawbot::SupplierInterface* supplier, yului::ui::UI_Node* parent);
  ~MonitorSettingsDialog() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::MonitorSettingsDialog"; }

  // The split-screen opacity's range, whatever the layout says.
  static constexpr double kOpacityMin = 5.0;
  static constexpr double kOpacityMax = 100.0;

 private:
  using UInt = qd::property::Property<std::uint32_t, qd::property::kTypeUInt32>;
  using Float = qd::property::Property<float, qd::property::kTypeFloat32>;
  using Group = boost::intrusive_ptr<yului::controls::UI_RadioGroup>;
  using Field = boost::intrusive_ptr<yului::controls::UI_HotTextNumber>;

  // The two radio groups are the toolkit's, made here for their layout
  // class names.
  yului::ui::UI_NodeP CreateLayoutNode(const std::u16string& className);
  void SetUpControls();
  Group SetUpRadioGroup(const char* id, const char* const buttons[4], UInt& key);
  Field SetUpField(const char* id, Float& key);
  void OnHotTextChanged(const yului::controls::UI_ControlChangedMessage& message);
  void OnPopupChanged(const yului::controls::UI_ControlChangedMessage& message);
  void OnRadioButtonChanged(const yului::controls::UI_ControlChangedMessage& message);
  void OnCheckboxChanged(const yului::controls::UI_ControlChangedMessage& message);
  void OnPostClose(int response);

  yului::ui::UI_NodeMap nodes_;
  yului::ui::UI_NodeP root_;

  UInt monitorAR_;
  Float monitorARCustom_;
  UInt letterboxEnabled_;
  UInt letterboxMode_;
  UInt letterboxAR_;
  Float letterboxARCustom_;
  UInt gridEnabled_;
  UInt gridMode_;
  Float gridScale_;
  Float safeAreaSize_;
  Float splitVideoSetpoint_;

  // The values at opening, one per handle.
  std::uint32_t savedMonitorAR_;
  float savedMonitorARCustom_;
  std::uint32_t savedLetterboxEnabled_;
  std::uint32_t savedLetterboxMode_;
  std::uint32_t savedLetterboxAR_;
  float savedLetterboxARCustom_;
  std::uint32_t savedGridEnabled_;
  std::uint32_t savedGridMode_;
  float savedGridScale_;
  float savedSafeAreaSize_;
  float savedSplitVideoSetpoint_;

  Group monitorGroup_;
  Field monitorCustom_;
  boost::intrusive_ptr<yului::controls::UI_Checkbox> letterboxCheck_;
  boost::intrusive_ptr<yului::controls::UI_Popup> letterboxModePopup_;
  Group letterboxGroup_;
  Field letterboxCustom_;
  boost::intrusive_ptr<yului::controls::UI_Checkbox> gridCheck_;
  boost::intrusive_ptr<yului::controls::UI_Popup> gridModePopup_;
  Field gridScaleField_;
  Field safeAreaField_;
  Field opacityField_;
};

}  // namespace kelvra::ui
