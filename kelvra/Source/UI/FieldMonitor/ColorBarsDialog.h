#pragma once

#include "Source/UI/Dialogs/DialogBase.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "yului/controls/UI_HotTextNumber.h"
#include "yului/controls/UI_TextButton.h"

namespace kelvra::ui {

// "Monitor Calibration": stays open, modal, while the Field Monitor shows
// colour bars, and edits the bars' brightness, chroma, phase and contrast
// and the blue-only view. Every change is written to the preferences at
// once, so the monitor follows; OK keeps the values, Cancel puts back those
// found at open, and the blue-only view ends with the dialog. Made for one
// run by its opener. UI thread.
class ColorBarsDialog : public DialogBase {
 public:
  ColorBarsDialog(yului::drawbot::SupplierInterface* supplier, yului::ui::UI_Node* parent);
  const char* UI_GetClassName() const override { return "kelvra::ui::ColorBarsDialog"; }

 private:
  using Float = qd::property::Property<float, qd::property::kTypeFloat32>;
  using UInt = qd::property::Property<std::uint32_t, qd::property::kTypeUInt32>;
  struct Setting {
    Float key;
    float atOpen;
    float defaultValue;
    boost::intrusive_ptr<yului::controls::UI_HotTextNumber> field;
  };

  void BuildControls();
  void OnHotTextChanged(Setting& setting);
  void OnButton(yului::controls::UI_TextButton* button);
  void OnPostClose(int response);

  Setting settings_[4];
  UInt blueFilter_;
  boost::intrusive_ptr<yului::controls::UI_TextButton> blueButton_, resetButton_;
};

}  // namespace kelvra::ui
