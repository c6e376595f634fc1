/*
 * Keeps the number fields and the full/line buttons of a scope bar in step with two property sets,
 * the panel's settings and the analyzer's. User edits travel from control to key through
 * OnNumberChanged and OnRadioChanged; key changes come back through OnPropertyChanged, which
 * updates the controls. Edit flags stop a field from being rewritten by the echo of its own edit.
 * Lines are stored as fractions of the picture height and shown as line numbers, so a new source
 * height changes the number but not the key. The controls exist only after SetupControls has run.
 */
#include "Source/UI/Scopes/ScopeSettings_SubView.h"

#include <string>

#include "Source/UI/CAppProps.h"
#include "Source/UI/FindControl.h"
#include "Source/UI/Scopes/ScopeLink.h"
#include "framework/property/Atom.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui {

namespace {

using qd::property::QDAtom;
using yului::controls::UI_HotTextNumber;
using yului::controls::UI_RadioButton;
using yului::controls::UI_RadioGroup;

// Used when no source reports a height, which keeps the division by pictureHeight_ away from zero.
constexpr float kFallbackHeight = 480.0f;

// The type ranges do not overlap: 0 is the vectorscope, 1 to 6 and 7 to 10 the two waveform
// families, 11 to 15 the histograms. The family decides which line key and which control groups
// apply.
bool IsWaveformYuv(std::uint32_t type) { return type >= 1 && type <= 6; }
bool IsWaveformRgb(std::uint32_t type) { return type >= 7 && type <= 10; }
bool IsHistogram(std::uint32_t type) { return type >= 11 && type <= 15; }

void Show(const yului::ui::UI_NodeP& node, bool show) {
  if (node) node->UI_Show(show);
}

}  // namespace

ScopeSettings_SubView::ScopeSettings_SubView(qd::property::IPropertySet* settings)
    : settings_(settings),
      analyzer_(appProps->analyzer.Get()),
      currentScope_(QDGetAtom("currentScope"), 0),
      gain_(QDGetAtom("gain"), 0.8f, settings),
      intensity_(QDGetAtom("intensity"), 0.9f),
      scale_(QDGetAtom("scale"), 0.9466f, settings),
      illum_(QDGetAtom("illum"), 0.8f, settings),
      lineMode_(QDGetAtom("LineMode"), 0, settings),
      sweptLine1_(QDGetAtom("SweepedLine1"), 0.5f, appProps->analyzer.Get()),
      sweptLine2_(QDGetAtom("SweepedLine2"), 0.5f, appProps->analyzer.Get()),
      sweptRGBLine1_(QDGetAtom("SweepedRGBLine1"), 0.0f, appProps->analyzer.Get()),
      sweptRGBLine2_(QDGetAtom("SweepedRGBLine2"), 0.5f, appProps->analyzer.Get()),
      analyzerLine_(QDGetAtom("AnalyzerLine"), -1.0f, appProps->analyzer.Get()) {
  // Pairs with the Release in the destructor.
  if (settings_ != nullptr) settings_->AddRef();
  // If the layout cannot be loaded, root_ stays null and SetupControls returns at once, leaving an
  // empty bar.
  if (yului::utility::ResourceManager* resources = zul::utility::GetResourceManager()) {
    std::vector<std::uint8_t> layout;
    if (resources->LoadResource("VectorscopeControls_View", "xml", layout)) {
      yului::ui::UI_NodeBuilder builder(layout, "VectorscopeControls_View");
      root_ = builder.Build(UI_GetDrawSupplier(), &nodes_, {});
    }
  }
  // Bound before the intensity, because the default chosen next reads the scope type from this
  // key.
  currentScope_.Bind(settings_, true);
  // The intensity's default depends on the type: dimmer for the histograms.
  intensity_ = IsHistogram(currentScope_.Get()) ? 0.5f : 0.9f;
  // Bound only now, so the default assigned above went to a property without a set and could not
  // overwrite a stored intensity.
  intensity_.Bind(settings_, true);
  if (settings_ != nullptr) settings_->Advise(this, 0, 0, 2);
  if (analyzer_ != nullptr) analyzer_->Advise(this, 0, 0, 2);
  ScopeLink::Get().AddUIListener(this);
}

// Undoes the constructor's steps in reverse order: listener, analyzer, settings, binding,
// reference. The reference goes last because the calls before it still use settings_.
ScopeSettings_SubView::~ScopeSettings_SubView() {
  ScopeLink::Get().RemoveUIListener(this);
  if (analyzer_ != nullptr) analyzer_->Unadvise(this, 0, 2);
  if (settings_ != nullptr) {
    settings_->Unadvise(this, 0, 2);
    currentScope_.Bind(nullptr, false);
    settings_->Release();
  }
}

void ScopeSettings_SubView::SetupControls() {
  if (!root_) return;
  auto onNumber = [this](const yului::controls::UI_InteractiveControlChangedMessage& m) {
    OnNumberChanged(m);
  };
  auto onRadio = [this](const yului::controls::UI_ControlChangedMessage& m) { OnRadioChanged(m); };
  // A typed number arrives as a plain change.
  auto onTyped = [this](const yului::controls::UI_ControlChangedMessage& m) { OnNumberChanged(m); };
  // Shows a 0 to 1 key as a percentage, so 0.8 appears as 80. The value is set before the
  // callbacks are attached, so this first SetValue cannot arrive in OnNumberChanged as a user
  // edit. Returns null when the layout lacks the id.
  const auto percentField = [&](const char* id, const Float& key) {
    Field field = FindControl<UI_HotTextNumber>(nodes_, id);
    if (!field) return field;
    field->SetValue(key.Get() * 100.0);
    field->NotifyWhenChangedInteractively(onNumber);
    field->NotifyWhenChanged(onTyped);
    field->SetWantsKeyboardFocus(true);
    field->SetSuppressFocusDrawing(true);
    field->UI_Show(true);
    return field;
  };
  allControls_ = nodes_.count("ID_VIEW_ALL_CONTROLS") ? nodes_.at("ID_VIEW_ALL_CONTROLS") : nullptr;
  gainControls_ = nodes_.count("ID_VIEW_GAIN_CONTROLS") ? nodes_.at("ID_VIEW_GAIN_CONTROLS") : nullptr;
  waveformControls_ =
      nodes_.count("ID_VIEW_WAVEFORM_CONTROLS") ? nodes_.at("ID_VIEW_WAVEFORM_CONTROLS") : nullptr;
  histogramControls_ =
      nodes_.count("ID_VIEW_HISTOGRAM_CONTROLS") ? nodes_.at("ID_VIEW_HISTOGRAM_CONTROLS") : nullptr;
  fullLineGroup_ = nodes_.count("ID_VIEW_FULL_LINE_GROUP") ? nodes_.at("ID_VIEW_FULL_LINE_GROUP") : nullptr;
  if (gainControls_) {
    gainField_ = percentField("ID_HOT_GAIN", gain_);
    gainLabel_ = FindControl<yului::controls::UI_StaticText>(nodes_, "ID_STATICLABLE_GAIN");
    if (gainLabel_) gainLabel_->UI_Show(true);
  }
  if (histogramControls_) {
    intensityField_ = percentField("ID_HOT_INTENSITY", intensity_);
    illumField_ = percentField("ID_HOT_ILLUMINATION", illum_);
  }
  radioGroup_ = FindControl<UI_RadioGroup>(nodes_, "ID_RADIOGRP_FULL_LINE");
  if (radioGroup_) {
    radioFull_ = FindControl<UI_RadioButton>(nodes_, "ID_RADIO_FULL");
    radioLine_ = FindControl<UI_RadioButton>(nodes_, "ID_RADIO_LINE");
    for (const auto& button : {radioFull_, radioLine_}) {
      if (!button) continue;
      button->SetWantsKeyboardFocus(true);
      button->NotifyWhenChanged(onRadio);
    }
    radioGroup_->NotifyWhenChanged(onRadio);
    // The callbacks are already attached here; should the group report this value, OnRadioChanged
    // finds the mode unchanged and writes nothing.
    radioGroup_->SetValue(static_cast<int>(lineMode_.Get()));
    radioGroup_->UI_Show(true);
    // Silent, because setup must not put a line on the monitor; ShowAnalyzerLine does that when
    // the panel gets the focus.
    UpdateLineModeControls(true);
  }
  lineField_ = FindControl<UI_HotTextNumber>(nodes_, "ID_HOT_LINE");
  if (lineField_) {
    pictureHeight_ = ReadPictureHeight();
    if (pictureHeight_ != 0) {
      lineField_->SetMaxValue(pictureHeight_);
      if (Float* line = LineOfType()) lineField_->SetValue(line->Get() * pictureHeight_);
    }
    const std::uint32_t type = Type();
    if (type == 0) {
      HideGainControls(true);
    } else if (type <= 10) {
      HideGainControls(false);
    } else if (IsHistogram(type)) {
      Show(fullLineGroup_, false);
      HideGainControls(false);
    }
    lineField_->NotifyWhenChangedInteractively(onNumber);
    lineField_->NotifyWhenChanged(onTyped);
    lineField_->SetWantsKeyboardFocus(true);
    lineField_->SetSuppressFocusDrawing(true);
    lineField_->UI_Show(true);
    // Read back from the field, not computed, so the comparison in OnNumberChanged uses the number
    // as the field itself reports it.
    lastLine_ = lineField_->GetValue();
  }
  const yului::ui::RectF bar = UI_GetLocalRectF(false);
  root_->UI_SetLocalRectF({0, 0, bar.width, bar.height});
  root_->UI_Show(true);
  ChildPushBack(root_);
  // Needs the group widths, so it comes after HideGainControls has adjusted them.
  CentreControls(bar);
  UI_Invalidate();
}

float ScopeSettings_SubView::ReadPictureHeight() {
  float format[3] = {0, 0, 0};
  if (!ScopeLink::Get().GetVideoFormat(format) || !(format[1] > 0)) return kFallbackHeight;
  return format[1];
}

// Points at a member, so OnPropertyChanged can compare the address to learn which key is in use.
ScopeSettings_SubView::Float* ScopeSettings_SubView::LineOfType() {
  const std::uint32_t type = Type();
  if (type == 0) return &sweptLine1_;
  if (IsWaveformYuv(type)) return &sweptLine2_;
  if (IsWaveformRgb(type)) return &sweptRGBLine2_;
  return nullptr;
}

// Updating lastLine_ keeps a later message with the same number from being taken for an edit.
void ScopeSettings_SubView::ShowLine(const Float& line) {
  if (!lineField_) return;
  lineField_->SetValue(line.Get() * pictureHeight_);
  lastLine_ = lineField_->GetValue();
}

// Despite the name, true shows the gain group and false hides it. Hiding also moves the waveform
// group to x 0 and narrows the container to that group's width, so no gap stays where the gain
// was.
void ScopeSettings_SubView::HideGainControls(bool show) {
  Show(gainControls_, show);
  if (show || !allControls_ || !waveformControls_) return;
  const yului::ui::RectF all = allControls_->UI_GetLocalRectF(true);
  const yului::ui::RectF waveform = waveformControls_->UI_GetLocalRectF(true);
  allControls_->UI_SetLocalRectF({all.x, all.y, waveform.width, all.height});
  waveformControls_->UI_SetLocalRectF({0, waveform.y, waveform.width, waveform.height});
}

// Centres by the width of the group that is visible: a 200 wide group in a 600 wide bar starts at
// (600 - 200) * 0.5 = 200. Types 1 to 15 also take y, width and height from the waveform group,
// even when the histogram group supplies the centring width. Other types use the container's own
// width.
void ScopeSettings_SubView::CentreControls(const yului::ui::RectF& bar) {
  if (!allControls_) return;
  const std::uint32_t type = Type();
  yului::ui::RectF all = allControls_->UI_GetLocalRectF(true);
  float width = all.width;
  if (type >= 1 && type <= 15) {
    const Group& shown = type <= 10 ? waveformControls_ : histogramControls_;
    if (!shown || !waveformControls_) return;
    const yului::ui::RectF waveform = waveformControls_->UI_GetLocalRectF(true);
    width = shown->UI_GetLocalRectF(true).width;
    all.y = waveform.y, all.width = waveform.width, all.height = waveform.height;
  }
  all.x = (bar.width - width) * 0.5f;
  allControls_->UI_SetLocalRectF(all);
}

// Works before SetupControls too: root_ is not yet a child and allControls_ is null, so both
// layout steps are skipped.
void ScopeSettings_SubView::UI_SizeChanged(const yului::ui::RectF& localRect) {
  UI_LayoutView::UI_SizeChanged(localRect);
  // The layout spans the bar; the groups inside are centred.
  if (root_ && root_->UI_GetParent() == this)
    root_->UI_SetLocalRectF({0, 0, localRect.width, localRect.height});
  CentreControls(localRect);
  UI_Invalidate();
}

// Receives dragged and typed numbers alike. A line number becomes a fraction of the picture
// height, the other fields are divided by 100.
void ScopeSettings_SubView::OnNumberChanged(const yului::controls::UI_ControlChangedMessage& message) {
  auto field = MessageControl<UI_HotTextNumber>(message);
  if (!field) return;
  if (field == lineField_) {
    // A drag and the plain change after it can report the same line; the repeat must not switch
    // the line mode or write keys again.
    if (field->GetValue() == lastLine_) return;
    lineMode_ = 1u;  // editing a line number works on that line
    // Tells OnPropertyChanged to skip the next line notification, so the field is not rewritten
    // under the user's hand.
    lineEdit_ = true;
    field->SetMaxValue(pictureHeight_);
    lastLine_ = field->GetValue();
    const float fraction = static_cast<float>(field->GetValue()) / pictureHeight_;
    const std::uint32_t type = Type();
    if (type == 0) {
      sweptLine1_ = fraction;
      // The monitor's line moves only while this panel is showing it; otherwise just the stored
      // line changes.
      if (analyzerLineShown_) analyzerLine_ = sweptLine1_.Get();
    } else if (IsWaveformYuv(type)) {
      sweptLine2_ = fraction;
      if (analyzerLineShown_) analyzerLine_ = sweptLine2_.Get();
      // Both waveform families share one line, so each edit is copied to the other family's key
      // and survives a switch of type. The vectorscope keeps its own.
      sweptRGBLine2_ = sweptLine2_.Get();
    } else if (IsWaveformRgb(type)) {
      sweptRGBLine2_ = fraction;
      if (analyzerLineShown_) analyzerLine_ = sweptRGBLine2_.Get();
      sweptLine2_ = sweptRGBLine2_.Get();
    }
    return;
  }
  const float value = static_cast<float>(field->GetValue() / 100.0);
  if (field == gainField_) {
    // Set before the key is written, so the flag is already up when the notification arrives.
    gainEdit_ = true;
    gain_ = value;
  } else if (field == intensityField_) {
    intensityEdit_ = true;
    intensity_ = value;
  } else if (field == illumField_) {
    illumEdit_ = true;
    illum_ = value;
  }
}

// The buttons write their mode directly. The group's message counts only from 0 up, with 0 for the
// full picture and anything higher for one line.
void ScopeSettings_SubView::OnRadioChanged(const yului::controls::UI_ControlChangedMessage& message) {
  yului::ui::UI_Node* node = message.GetNode().get();
  if (radioFull_ && node == radioFull_.get()) {
    lineMode_ = 0u;
  } else if (radioLine_ && node == radioLine_.get()) {
    lineMode_ = 1u;
  } else if (radioGroup_ && node == radioGroup_.get() && radioGroup_->GetValue() >= 0) {
    // The toolkit's group reports the choice among its buttons itself.
    const auto mode = static_cast<std::uint32_t>(radioGroup_->GetValue() == 0 ? 0 : 1);
    // A button's own message may have set the key already, so only a real difference is written.
    if (mode != lineMode_.Get()) lineMode_ = mode;
  }
}

// Matches the buttons to the LineMode key and disables the gain while a single line is analysed.
// With silent set, line mode leaves the monitor's line alone.
void ScopeSettings_SubView::UpdateLineModeControls(bool silent) {
  const bool line = lineMode_.Get() != 0;
  if (radioLine_) radioLine_->SetValue(line ? 1 : 0);
  if (radioFull_) radioFull_->SetValue(line ? 0 : 1);
  if (gainLabel_) gainLabel_->UI_SetDisabled(line);
  if (gainField_) gainField_->UI_SetDisabled(line);
  if (line) {
    if (!silent) ShowAnalyzerLine(true);
    return;
  }
  // Valid lines are fractions from 0 up, so -1 can stand for no line.
  analyzerLine_ = -1.0f;
  if (!silent) {
    analyzerLineShown_ = false;
    analyzerLine_ = -1.0f;
  }
}

// Asking to show has an effect only in line mode; in full picture mode it clears the line just as
// false does. For a waveform it first copies the current family's line to the other: type 3 with
// SweepedLine2 at 0.25 sets SweepedRGBLine2 and AnalyzerLine to 0.25. For a histogram AnalyzerLine
// keeps its value.
void ScopeSettings_SubView::ShowAnalyzerLine(bool show) {
  const std::uint32_t type = Type();
  if (lineMode_.Get() != 0 && show) {
    analyzerLineShown_ = true;
    if (type == 0) {
      analyzerLine_ = sweptLine1_.Get();
    } else if (IsWaveformYuv(type)) {
      sweptRGBLine2_ = sweptLine2_.Get();
      analyzerLine_ = sweptRGBLine2_.Get();
    } else if (IsWaveformRgb(type)) {
      sweptLine2_ = sweptRGBLine2_.Get();
      analyzerLine_ = sweptLine2_.Get();
    }
    return;
  }
  analyzerLineShown_ = false;
  analyzerLine_ = -1.0f;
}

// The passed numbers are ignored; the height is read again through ScopeLink, so all three
// crossbar events share one path and the same fallback.
void ScopeSettings_SubView::OnVideoFormatChanged(mezzanine::Crossbar*, float, float, float) {
  RefreshLineControl();
}

void ScopeSettings_SubView::RefreshLineControl() {
  if (!lineField_) return;
  pictureHeight_ = ReadPictureHeight();
  lineField_->SetMaxValue(pictureHeight_);
  const std::uint32_t type = Type();
  if (type == 0) {
    HideGainControls(true);
  } else if (type <= 10) {
    HideGainControls(false);
  }
  if (Float* line = LineOfType()) lineField_->SetValue(line->Get() * pictureHeight_);
  lastLine_ = lineField_->GetValue();
}

// Names are compared as text, so they must match the atoms given in the constructor exactly.
// Changes from any other set are ignored.
void ScopeSettings_SubView::OnPropertyChanged(qd::property::IPropertySet* set, QDAtom atom, std::int32_t,
                                              std::uint32_t) {
  if (set != settings_ && set != analyzer_) return;
  if (lineField_) lineField_->SetMaxValue(pictureHeight_);
  const std::string name = QDAtomName(atom);
  // The flag works once: after the user enters 80, the echo of 0.8 only clears it and leaves the
  // field alone. A later change to 0.5 from elsewhere then shows 50.
  const auto percent = [](bool& editing, const Field& field, const Float& key) {
    if (editing) {
      editing = false;
    } else if (field) {
      field->SetValue(key.Get() * 100.0);
    }
  };
  if (set == settings_ && name == "currentScope") {
    const std::uint32_t type = Type();
    if (type == 0) {
      Show(fullLineGroup_, true);
      HideGainControls(true);
    } else if (type <= 10) {
      Show(fullLineGroup_, true);
      HideGainControls(false);
      // The new type may read another line key, so a line already on the monitor has to follow it.
      if (IsWaveformYuv(type) && analyzerLineShown_) analyzerLine_ = sweptLine2_.Get();
      if (IsWaveformRgb(type) && analyzerLineShown_) analyzerLine_ = sweptRGBLine2_.Get();
    } else if (IsHistogram(type)) {
      Show(fullLineGroup_, false);
      HideGainControls(false);
    }
    if (Float* line = LineOfType())
      ShowLine(*line);
    else if (lineField_)
      lastLine_ = lineField_->GetValue();
    // Comes last because it reads the group rectangles that HideGainControls may just have
    // changed.
    CentreControls(UI_GetLocalRectF(false));
  } else if (set == settings_ && name == "gain") {
    percent(gainEdit_, gainField_, gain_);
  } else if (set == settings_ && name == "intensity") {
    percent(intensityEdit_, intensityField_, intensity_);
  } else if (set == settings_ && name == "illum") {
    percent(illumEdit_, illumField_, illum_);
  } else if (set == settings_ && name == "LineMode") {
    if (radioGroup_) radioGroup_->SetValue(static_cast<int>(lineMode_.Get()));
    // Not silent: a change of mode must show or clear the monitor's line at once.
    UpdateLineModeControls(false);
  } else if (set == analyzer_ &&
             (name == "SweepedLine1" || name == "SweepedLine2" || name == "SweepedRGBLine2")) {
    // Swallows the echo of the user's own line edit, once.
    if (lineEdit_) {
      lineEdit_ = false;
      return;
    }
    // Only the current type's key may touch the field. For type 3 that is SweepedLine2, so the
    // copy written to SweepedRGBLine2 is ignored here.
    Float* line = LineOfType();
    if (line != nullptr && QDAtomName(atom) == std::string(line == &sweptLine1_   ? "SweepedLine1"
                                                           : line == &sweptLine2_ ? "SweepedLine2"
                                                                                  : "SweepedRGBLine2"))
      ShowLine(*line);
  }
}

}  // namespace kelvra::ui
