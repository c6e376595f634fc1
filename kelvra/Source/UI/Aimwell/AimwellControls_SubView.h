#pragma once

#include <cstdint>

#include "Source/UI/CAppPropsManager.h"
#include "framework/math/Rect.h"
#include "framework/property/IPropertySet.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_ControlChangedMessage.h"
#include "yului/controls/UI_Slider.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/controls/UI_TextButton.h"
#include "yului/ui/UI_LayoutView.h"
#include "yului/ui/UI_NodeBuilder.h"

namespace kelvra::ui {

class Aimwell_SubWindowView;

// The content of the camera setup assistant: the measuring frame's switch
// and size (the Field Monitor draws the frame; the analyzers measure inside
// it), the focus, exposure and white-balance meters, and Help. The frame
// lives in the Analyzer preferences ("AimwellFrameEnabled",
// "AimwellFrameSize", "WhiteCenter"); the view keeps no state of its own.
// UI thread.
class AimwellControls_SubView : public yului::ui::UI_LayoutView,
                                public appProps::CAppPropsManager,
                                public qd::property::PropertyNotification {
 public:
  AimwellControls_SubView();
  ~AimwellControls_SubView() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::AimwellControls_SubView"; }

  // Wires the controls and makes and starts the three meters; once, after
  // the panel has built its layout.
  void BindLayout();
  void UI_SizeChanged(const yului::ui::RectF& localRect) override;
  void UI_Draw(yului::drawbot::DrawContext& context) override;
  void OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom, std::int32_t index,
                         std::uint32_t cookie) override;

  Aimwell_SubWindowView* GetMeter(int which) const { return meters_[which].get(); }
  const yului::ui::UI_NodeMap& Controls() const { return nodes_; }

 private:
  using UInt = qd::property::Property<std::uint32_t, qd::property::kTypeUInt32>;
  using Float = qd::property::Property<float, qd::property::kTypeFloat32>;
  using RectKey = qd::property::Property<qd::math::Rect, qd::property::kTypeData>;

  void OnFrameEnableChanged(const yului::controls::UI_ControlChangedMessage& message);
  void OnFrameSizeChanged(const yului::controls::UI_ControlChangedMessage& message);
  void OnHelpClicked(const yului::controls::UI_ControlChangedMessage& message);
  // The meter's place: its placeholder's rectangle in the controls' frame.
  yului::ui::RectF PlaceOf(const yului::ui::UI_NodeP& placeholder) const;
  void PlaceMeters();
  void ShowFrameSize(float percent);

  yului::ui::UI_NodeMap nodes_;
  qd::property::IPropertySet* analyzer_ = nullptr;
  UInt frameEnabled_;
  Float frameSize_;
  RectKey whiteCenter_;

  yului::ui::UI_NodeP root_;
  boost::intrusive_ptr<yului::controls::UI_Checkbox> check_;
  boost::intrusive_ptr<yului::controls::UI_Slider> slider_;
  yului::ui::UI_NodeP frameLabel_;
  yului::ui::UI_NodeP placeholders_[3];
  boost::intrusive_ptr<yului::controls::UI_TextButton> help_;
  boost::intrusive_ptr<Aimwell_SubWindowView> meters_[3];
  // Above 0 while the slider's handler runs: its own rectangle changes are
  // not read back.
  std::int32_t sliding_ = 0;
};

}  // namespace kelvra::ui
