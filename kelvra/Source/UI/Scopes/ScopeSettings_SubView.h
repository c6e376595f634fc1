#pragma once

#include <cstdint>

#include "Source/UI/CAppPropsManager.h"
#include "framework/property/IPropertySet.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "yului/controls/UI_ControlChangedMessage.h"
#include "yului/controls/UI_HotTextNumber.h"
#include "yului/controls/UI_RadioButton.h"
#include "yului/controls/UI_RadioGroup.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/ui/UI_LayoutView.h"
#include "yului/ui/UI_NodeBuilder.h"

namespace kelvra::ui {

// The bar of number fields and buttons at the top of a scope panel: gain,
// intensity and illumination of the panel settings set, full picture or one
// line, and the line the scopes analyse, which it shows on the Field
// Monitor while its panel has the focus. The groups shown follow the scope
// type: the vectorscope shows all, the waveforms lose the gain, the
// histograms keep intensity and illumination. It never calls the scope
// view: both follow the same keys. UI thread.
class ScopeSettings_SubView : public yului::ui::UI_LayoutView,
                              public appProps::CAppPropsManager,
                              public qd::property::PropertyNotification,
                              public mezzanine::Crossbar::CrossbarUIListener {
 public:
  explicit ScopeSettings_SubView(qd::property::IPropertySet* settings);
  ~ScopeSettings_SubView() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::ScopeSettings_SubView"; }

  // Finds and wires the controls; once, after the panel is built.
  void SetupControls();
  // Called on every focus change of the panel.
  void ShowAnalyzerLine(bool show);
  void UI_SizeChanged(const yului::ui::RectF& localRect) override;

  // The line field's picture follows the source.
  void OnVideoFormatChanged(mezzanine::Crossbar*, float width, float height, float aspect) override;
  void OnDeviceStarted(mezzanine::Crossbar*) override { RefreshLineControl(); }
  void OnVideoInputLost(mezzanine::Crossbar*) override { RefreshLineControl(); }
  void RefreshLineControl();

  void OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom, std::int32_t index,
                         std::uint32_t cookie) override;

  float GetPictureHeight() const { return pictureHeight_; }
  const yului::ui::UI_NodeMap& Controls() const { return nodes_; }

 private:
  using UInt = qd::property::Property<std::uint32_t, qd::property::kTypeUInt32>;
  using Float = qd::property::Property<float, qd::property::kTypeFloat32>;
  using Field = boost::intrusive_ptr<yului::controls::UI_HotTextNumber>;
  using Group = yului::ui::UI_NodeP;

  void OnNumberChanged(const yului::controls::UI_ControlChangedMessage& message);
  void OnRadioChanged(const yului::controls::UI_ControlChangedMessage& message);
  void UpdateLineModeControls(bool silent);
  void HideGainControls(bool show);
  void CentreControls(const yului::ui::RectF& rect);
  // The line key of the current type (SweepedLine1, SweepedLine2 or
  // SweepedRGBLine2); null for the histograms and unknown types.
  Float* LineOfType();
  // Shows `line` x picture height in the line field and reads it back.
  void ShowLine(const Float& line);
  float ReadPictureHeight();
  std::uint32_t Type() const { return currentScope_.Get(); }

  qd::property::IPropertySet* settings_ = nullptr;
  qd::property::IPropertySet* analyzer_ = nullptr;
  UInt currentScope_;
  Float gain_;
  Float intensity_;
  Float scale_;
  Float illum_;
  UInt lineMode_;
  Float sweptLine1_;
  Float sweptLine2_;
  Float sweptRGBLine1_;
  Float sweptRGBLine2_;
  Float analyzerLine_;

  float pictureHeight_ = 0;
  bool lineEdit_ = false;
  bool gainEdit_ = false;
  bool intensityEdit_ = false;
  bool illumEdit_ = false;
  bool analyzerLineShown_ = false;
  double lastLine_ = 0;

  yului::ui::UI_NodeMap nodes_;
  yului::ui::UI_NodeP root_;
  Group allControls_;
  Group gainControls_;
  Group waveformControls_;
  Group histogramControls_;
  Group fullLineGroup_;
  boost::intrusive_ptr<yului::controls::UI_RadioGroup> radioGroup_;
  boost::intrusive_ptr<yului::controls::UI_RadioButton> radioFull_;
  boost::intrusive_ptr<yului::controls::UI_RadioButton> radioLine_;
  Field lineField_;
  boost::intrusive_ptr<yului::controls::UI_StaticText> gainLabel_;
  Field gainField_;
  Field intensityField_;
  Field illumField_;
};

}  // namespace kelvra::ui
