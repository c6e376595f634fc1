#pragma once

#include <cstdint>

#include "Source/UI/CAppPropsManager.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "yului/controls/UI_ControlChangedMessage.h"
#include "yului/controls/UI_HotTextNumber.h"
#include "yului/controls/UI_Popup.h"
#include "yului/ui/UI_Dialog.h"
#include "yului/ui/UI_NodeBuilder.h"

namespace kelvra::ui {

// "Zebra Settings": the mode (bright or dark areas) and the two thresholds of
// each of the Field Monitor's zebras. The dialog edits the preference keys in
// place, so the monitor shows every change at once; OK keeps them (and logs
// them), any other end puts back the values found at opening. Modal, UI
// thread; made for one run by its opener.
class ZebraDialog : public yului::ui::UI_Dialog, public appProps::CAppPropsManager {
 public:
  ZebraDialog(yului::drawbot::SupplierInterface* supplier, yului::ui::UI_Node* parent);
  ~ZebraDialog() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::ZebraDialog"; }

  // A threshold is a percentage of the video range, in steps of 0.5.
  static constexpr double kThresholdMin = 0.0;
  static constexpr double kThresholdMax = 100.0;

 private:
  using UInt = qd::property::Property<std::uint32_t, qd::property::kTypeUInt32>;
  using Float = qd::property::Property<float, qd::property::kTypeFloat32>;

  void SetUpControls();
  void OnPopupChanged(const yului::controls::UI_ControlChangedMessage& message);
  void OnHotTextChanged(const yului::controls::UI_ControlChangedMessage& message);
  void OnPostClose(int response);
  // No node of the program's own: the builder makes every node.
  yului::ui::UI_NodeP CreateLayoutNode(const std::u16string& className);

  UInt zebra1Mode_;
  Float zebra1Bright_;
  Float zebra1Dark_;
  UInt zebra2Mode_;
  Float zebra2Bright_;
  Float zebra2Dark_;
  // The values at opening, in the order of the handles: Cancel writes them back.
  std::uint32_t saved1Mode_;
  float saved1Bright_;
  float saved1Dark_;
  std::uint32_t saved2Mode_;
  float saved2Bright_;
  float saved2Dark_;

  yului::ui::UI_NodeMap nodes_;
  yului::ui::UI_NodeP root_;
  boost::intrusive_ptr<yului::controls::UI_Popup> zebra1ModePopup_;
  boost::intrusive_ptr<yului::controls::UI_HotTextNumber> zebra1BrightField_;
  boost::intrusive_ptr<yului::controls::UI_HotTextNumber> zebra1DarkField_;
  boost::intrusive_ptr<yului::controls::UI_Popup> zebra2ModePopup_;
  boost::intrusive_ptr<yului::controls::UI_HotTextNumber> zebra2BrightField_;
  boost::intrusive_ptr<yului::controls::UI_HotTextNumber> zebra2DarkField_;
};

}  // namespace kelvra::ui
