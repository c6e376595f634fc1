/*
 * Drives the picture window of one view from property keys. The constructor binds a member to each
 * key and registers as listener on two property groups. AttachVideoWindow obtains the window and
 * pushes the stored values into it, and from then on OnPropertyChanged filters each change and
 * hands it to Apply, which picks the helper for that key. Commands take the same road: DoCommand
 * only writes keys, and the notification does the visible work. Most helpers use window_ without a
 * null test, so they may run only after a successful attach or behind the checks in
 * OnPropertyChanged.
 */
#include "Source/UI/FieldMonitor/FieldMonitor_SubWindowView.h"

#include <QWidget>
#include <algorithm>
#include <cmath>
#include <thread>

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "Source/UI/FieldMonitor/FieldMonitorLink.h"
#include "base/UiQueue.h"
#include "framework/appprops/AppPropsDefaults.h"
#include "framework/property/Atom.h"
#include "mezzanine/windows/ShaderEffect.h"
#include "mezzanine/windows/VideoOverlay.h"
#include "mezzanine/windows/VideoWindow.h"

namespace yului::ui {

namespace {

using kelvra::appProps::DefaultFloat;
using kelvra::appProps::DefaultRect;
using kelvra::appProps::DefaultUInt32;
using kelvra::mezzanine::ShaderEffect;
using kelvra::mezzanine::VideoOverlay;

// Listener registration for every key of a set.
constexpr std::uint32_t kAllKeys = 2;

constexpr std::uint32_t kSplitVideoLine = 0x7FCFCFCF;   // half-transparent light grey
constexpr std::uint32_t kCameraSetupLine = 0x7FAEAEFF;  // half-transparent light blue
// Smallest rectangle sides given to the window while the split video is edited. The camera-setup
// frame has its own, larger limit, and ApplyRectangle swaps the two together with the tracker
// mode.
constexpr float kSplitMinimum = 0.125f;
constexpr float kCameraSetupMinimum = 0.25f;
constexpr float kHandleHalfSize = 12;  // corner handles of 24 pixels
constexpr float kOverscan = 0.9f;

constexpr const char* kMonitor = "Field Monitor";
constexpr const char* kSettings = "Monitor Settings";

// The group may be null, so the constructor and destructor test the result before they register or
// unregister.
qd::property::IPropertySet* Application(kelvra::appProps::CAppProps* props) {
  return props->application.Get();
}
qd::property::IPropertySet* Analyzer(kelvra::appProps::CAppProps* props) { return props->analyzer.Get(); }

qd::property::QDAtom Atom(const char* key) { return QDGetAtom(key, true); }

// NaN is tested first because every comparison with it is false: std::clamp would hand it back
// unchanged. Infinities need no such test and end at the nearer limit. With limits 1 and 2.4, a
// value of 3 gives 2.4 and NaN gives the fallback.
float Within(float value, float low, float high, float fallback) {
  if (std::isnan(value)) return fallback;
  return std::clamp(value, low, high);
}

// Uses the key's value as an index, so the labels must stand in the order of the values. A value
// past the end gives an empty string, not a read outside the list. The result stays valid after
// the call because the callers pass string literals.
const char* Label(std::uint32_t value, std::initializer_list<const char*> labels) {
  return value < labels.size() ? labels.begin()[value] : "";
}

// Writes two corners, not a corner and a size. The array length in the parameter is not enforced
// by the language, so the caller must provide room for four floats.
void ToFloats(const qd::math::Rect& r, float out[4]) {
  out[0] = r.x1, out[1] = r.y1, out[2] = r.x2, out[3] = r.y2;
}

// The display sizes: zoom for the view port and the usage label.
struct DisplaySize {
  float zoom;
  const char* label;
};
// The index is the value of "ViewPortConfig", so entries may be added at the end but not
// reordered: stored preferences would otherwise select another size. Entry 1 must stay overscan,
// because ApplyDisplaySize and ApplySafeAreaSize test for that number.
constexpr DisplaySize kDisplaySizes[] = {
    {-1, "Change Display Size - Fit"},    {0, "Change Display Size - Overscan"},
    {1, "Change Display Size - 100%"},    {1.5f, "Change Display Size - 150%"},
    {2, "Change Display Size - 200%"},    {4, "Change Display Size - 400%"},
    {6, "Change Display Size - 600%"},    {8, "Change Display Size - 800%"},
    {10, "Change Display Size - 1,000%"},
};

}  // namespace

float FieldMonitor_SubWindowView::MonitorRatio(float v) {
  return Within(v, 1.0f, 2.4f, DefaultFloat("MonitorARCustom"));
}
float FieldMonitor_SubWindowView::LetterboxRatio(float v) {
  return Within(v, 1.0f, 2.4f, DefaultFloat("LetterboxARCustom"));
}
float FieldMonitor_SubWindowView::GridPercent(float v) {
  return Within(v, 0, 100, DefaultFloat("GridScale"));
}
float FieldMonitor_SubWindowView::SafeAreaPercent(float v) {
  return Within(v, 50, 100, DefaultFloat("SafeAreaSize"));
}
// The fallback comes from the caller because four keys share this range and each has its own
// default.
float FieldMonitor_SubWindowView::ZebraPercent(float v, float fallback) {
  return Within(v, 0, 100, fallback);
}
float FieldMonitor_SubWindowView::SetpointPercent(float v) {
  return Within(v, 5, 100, DefaultFloat("SplitVideoSetpoint"));
}

// Each member is bound to its key, its default and its group before the body registers the view,
// so a notification finds the members ready. window_ is still null here: changes that arrive
// before AttachVideoWindow are dropped, and their values are read from the keys when the window is
// attached.
FieldMonitor_SubWindowView::FieldMonitor_SubWindowView()
    : blueFilterEnabled_(Atom("BlueFilterEnabled"), DefaultUInt32("BlueFilterEnabled"),
                         Application(appProps)),
      brightness_(Atom("Brightness"), DefaultFloat("Brightness"), Application(appProps)),
      chroma_(Atom("Chroma"), DefaultFloat("Chroma"), Application(appProps)),
      phase_(Atom("Phase"), DefaultFloat("Phase"), Application(appProps)),
      contrast_(Atom("Contrast"), DefaultFloat("Contrast"), Application(appProps)),
      zebra1Enabled_(Atom("Zebra1Enabled"), DefaultUInt32("Zebra1Enabled"), Application(appProps)),
      zebra1Mode_(Atom("Zebra1Mode"), DefaultUInt32("Zebra1Mode"), Application(appProps)),
      zebra1Bright_(Atom("Zebra1Bright"), DefaultFloat("Zebra1Bright"), Application(appProps)),
      zebra1Dark_(Atom("Zebra1Dark"), DefaultFloat("Zebra1Dark"), Application(appProps)),
      zebra2Enabled_(Atom("Zebra2Enabled"), DefaultUInt32("Zebra2Enabled"), Application(appProps)),
      zebra2Mode_(Atom("Zebra2Mode"), DefaultUInt32("Zebra2Mode"), Application(appProps)),
      zebra2Bright_(Atom("Zebra2Bright"), DefaultFloat("Zebra2Bright"), Application(appProps)),
      zebra2Dark_(Atom("Zebra2Dark"), DefaultFloat("Zebra2Dark"), Application(appProps)),
      colorBarsEnabled_(Atom("ColorBarsEnabled"), DefaultUInt32("ColorBarsEnabled"), Application(appProps)),
      viewPortConfig_(Atom("ViewPortConfig"), DefaultUInt32("ViewPortConfig"), Application(appProps)),
      monitorAR_(Atom("MonitorAR"), DefaultUInt32("MonitorAR"), Application(appProps)),
      monitorARCustom_(Atom("MonitorARCustom"), DefaultFloat("MonitorARCustom"), Application(appProps)),
      gridEnabled_(Atom("GridEnabled"), DefaultUInt32("GridEnabled"), Application(appProps)),
      gridMode_(Atom("GridMode"), DefaultUInt32("GridMode"), Application(appProps)),
      gridScale_(Atom("GridScale"), DefaultFloat("GridScale"), Application(appProps)),
      letterboxEnabled_(Atom("LetterboxEnabled"), DefaultUInt32("LetterboxEnabled"), Application(appProps)),
      letterboxAR_(Atom("LetterboxAR"), DefaultUInt32("LetterboxAR"), Application(appProps)),
      letterboxARCustom_(Atom("LetterboxARCustom"), DefaultFloat("LetterboxARCustom"), Application(appProps)),
      letterboxMode_(Atom("LetterboxMode"), DefaultUInt32("LetterboxMode"), Application(appProps)),
      safeAreaEnabled_(Atom("SafeAreaEnabled"), DefaultUInt32("SafeAreaEnabled"), Application(appProps)),
      safeAreaSize_(Atom("SafeAreaSize"), DefaultFloat("SafeAreaSize"), Application(appProps)),
      splitVideo_(Atom("SplitVideo"), DefaultUInt32("SplitVideo"), Analyzer(appProps)),
      splitVideoRect_(Atom("SplitVideoRect"), DefaultRect("SplitVideoRect"), Analyzer(appProps)),
      splitVideoGrabbed_(Atom("SplitVideoGrabbed"), DefaultUInt32("SplitVideoGrabbed"), Analyzer(appProps)),
      splitVideoSetpoint_(Atom("SplitVideoSetpoint"), DefaultFloat("SplitVideoSetpoint"), Analyzer(appProps)),
      splitVideoSetpointEnabled_(Atom("SplitVideoSetpointEnabled"),
                                 DefaultUInt32("SplitVideoSetpointEnabled"), Analyzer(appProps)),
      mpegDecompResolution_(Atom("MPEGDecompResolution"), DefaultUInt32("MPEGDecompResolution"),
                            Application(appProps)),
      mpegDecompFramesDisplayed_(Atom("MPEGDecompFramesDisplayed"),
                                 DefaultUInt32("MPEGDecompFramesDisplayed"), Application(appProps)),
      aimwellFrameEnabled_(Atom("AimwellFrameEnabled"), DefaultUInt32("AimwellFrameEnabled"),
                           Analyzer(appProps)),
      whiteCenter_(Atom("WhiteCenter"), DefaultRect("WhiteCenter"), Analyzer(appProps)),
      analyzerLine_(Atom("AnalyzerLine"), DefaultFloat("AnalyzerLine"), Analyzer(appProps)),
      visibleLines_(Atom("VisibleLines"), DefaultUInt32("VisibleLines"), Application(appProps)) {
  // Registering for whole groups also brings in keys this view has no action for. Apply answers
  // false for those, and no redraw follows.
  for (qd::property::IPropertySet* set : {Application(appProps), Analyzer(appProps)})
    if (set != nullptr) set->Advise(this, 0, 0, kAllKeys);
  if (kelvra::ui::App* app = kelvra::ui::App::Get()) app->AddAttachment(this);
}

// Unregistering comes first, so that no command or property change reaches the view while it is
// being taken apart. HoldsVideoWindow still needs window_, which is why that pointer is cleared
// last.
FieldMonitor_SubWindowView::~FieldMonitor_SubWindowView() {
  if (kelvra::ui::App* app = kelvra::ui::App::Get()) app->RemoveAttachment(this);
  for (qd::property::IPropertySet* set : {Application(appProps), Analyzer(appProps)})
    if (set != nullptr) set->Unadvise(this, 0, kAllKeys);
  // Changes handed to the UI thread and not yet run find the view gone.
  alive_.reset();
  // The crossbar's main window leaves this view's window with the view, but
  // only while it is still there: a view that goes after its successor
  // attached (a workspace switch makes the new panel first) must not take
  // the picture away from it.
  if (HoldsVideoWindow()) Link().RecreateVideoWindow(nullptr);
  window_ = nullptr;
}

// window_ may point to a window the crossbar has already deleted, so it is not dereferenced here:
// the link is asked whether it is alive before the parent is compared. A view without a native
// window of its own holds nothing.
bool FieldMonitor_SubWindowView::HoldsVideoWindow() {
  QWidget* own = GetPlatformWindow(false);
  return window_ != nullptr && own != nullptr && Link().IsVideoWindowAlive(window_) &&
         Link().GetVideoWindowParent() == own;
}

kelvra::ui::FieldMonitorLink& FieldMonitor_SubWindowView::Link() const {
  return kelvra::ui::FieldMonitorLink::Get();
}

// The offset is added on every call, so callers must pass the outline itself and not a rectangle
// already shifted. A frame at 10, 10 of 100 by 50 ends up at 14, 14 and is still 100 by 50, so its
// right and bottom edges move by 4 as well.
void FieldMonitor_SubWindowView::UI_SetLocalRectF(const RectF& frame) {
  UI_SubWindowView::UI_SetLocalRectF({frame.x + 4, frame.y + 4, frame.width, frame.height});
}

// A set window_ limits this to a view that has attached before; the first attach is left to the
// caller. The test for a null parent keeps the view from pulling the window out of another view
// that shows it.
void FieldMonitor_SubWindowView::UI_SizeChanged(const RectF& localRect) {
  UI_SubWindowView::UI_SizeChanged(localRect);
  // A view laid out again (its panel moved or shown again) whose picture
  // was left in no view takes it back.
  if (window_ != nullptr && Link().HasVideoWindow() && !HoldsVideoWindow() &&
      Link().GetVideoWindowParent() == nullptr)
    AttachVideoWindow();
}

void FieldMonitor_SubWindowView::Log(const char* category, const char* action, const char* label) {
  Link().LogUsageEvent(category, action, label);
}

// Brings a fresh window to the state the keys describe. The window has seen none of the earlier
// changes, so a new display key needs a step here as well as a branch in Apply. If no window is
// given, window_ stays null and later changes are ignored.
void FieldMonitor_SubWindowView::AttachVideoWindow() {
  window_ = Link().RecreateVideoWindow(GetPlatformWindow(true));
  if (window_ == nullptr) return;
  // The blue filter keeps the blue channel only.
  window_->GetShaderEffect()->SetChannelGains(0, 0, 1);
  ApplyMonitorAspect();
  ApplyZebra(ShaderEffect::kZebra1);
  ApplyZebra(ShaderEffect::kZebra2);
  ApplyBlueFilter();
  ShaderEffect* effect = window_->GetShaderEffect();
  effect->SetGain(brightness_.Get());
  effect->SetSaturation(chroma_.Get());
  effect->SetHueAngle(phase_.Get());
  effect->SetContrast(contrast_.Get());
  ApplyDisplaySize();
  ApplyGrid();
  VideoOverlay* overlay = window_->GetOverlay();
  overlay->SetThirdsOffset(GridPercent(gridScale_.Get()));
  if (letterboxEnabled_.Get() == 1)
    overlay->AddFlags(VideoOverlay::kMask);
  else
    overlay->RemoveFlags(VideoOverlay::kMask);
  ApplyLetterboxRatio();
  ApplyLetterboxColour();
  ApplySafeAreaSize();
  ApplyRectangle(RectFirst::kSplitVideo);
  // This second call decides the outcome, since both calls set the same rectangle. If both keys
  // are 1, the camera-setup frame is left showing; if only the split video is on, this call falls
  // through to it and shows it again.
  ApplyRectangle(RectFirst::kCameraSetup);
  ApplyGrabbedFrame();
  ApplyAnalyzerLine();
  Link().SetVideoStreamOption(static_cast<std::int32_t>(visibleLines_.Get()));
  window_->AttachProperties(Analyzer(appProps));
  // Set before "SplitVideo" is written below, because the handler of that write may show the
  // camera-setup frame, which puts its own larger minimum in place.
  window_->minWidth = window_->minHeight = kSplitMinimum;
  window_->grabHalfWidth = window_->grabHalfHeight = kHandleHalfSize;
  // A split comparison never survives a new window; the change handlers run
  // for both keys.
  splitVideo_ = 0;
  splitVideoGrabbed_ = 0;
  // Removes the bit explicitly when the key is not 1, so the result does not depend on the flags a
  // new window starts with. Values other than 0 and 1 count as off.
  const auto flag = [](auto& key, auto add, auto remove, std::uint32_t bit) {
    if (key.Get() == 1)
      add(bit);
    else
      remove(bit);
  };
  const auto overlayAdd = [overlay](std::uint32_t f) { overlay->AddFlags(f); };
  const auto overlayRemove = [overlay](std::uint32_t f) { overlay->RemoveFlags(f); };
  const auto effectAdd = [effect](std::uint32_t f) { effect->AddFlags(f); };
  const auto effectRemove = [effect](std::uint32_t f) { effect->RemoveFlags(f); };
  flag(safeAreaEnabled_, overlayAdd, overlayRemove, VideoOverlay::kSafeArea);
  flag(zebra1Enabled_, effectAdd, effectRemove, ShaderEffect::kZebra1);
  flag(zebra2Enabled_, effectAdd, effectRemove, ShaderEffect::kZebra2);
  // Shown only now, with the settings in place, so the window does not appear half configured.
  window_->Show();
  const RectF local = UI_GetLocalRectF();
  // Fills the view from its own origin. A view that has no size yet leaves the window's bounds as
  // they are.
  FitVideoWindow(0, 0, local.width, local.height);
  UI_Invalidate(local);
}

// Turns a corner and a size into two corners: 10, 20, 640, 360 becomes 10, 20, 650, 380.
void FieldMonitor_SubWindowView::SetVideoBounds(float x, float y, float width, float height) {
  if (window_ == nullptr) return;
  const float bounds[4] = {x, y, x + width, y + height};
  window_->SetBounds(bounds);
}

void FieldMonitor_SubWindowView::FitVideoWindow(float x, float y, float width, float height) {
  if (width > 0 && height > 0 && window_ != nullptr) SetVideoBounds(x, y, width, height);
}

void FieldMonitor_SubWindowView::ApplyMonitorAspect() {
  if (window_ == nullptr) return;
  float format[3] = {0, 0, 0};
  // Without a format, or with a size that is zero or negative, there is nothing to build an aspect
  // from, so the window goes back to its state without a source and "MonitorAR" is not looked at.
  if (!Link().GetVideoFormat(format) || format[0] <= 0 || format[1] <= 0) {
    window_->ResetSource();
    return;
  }
  // The source's own aspect is the starting value and stays in force for 0 and for any value above
  // 3. Only the aspect is overridden; the source size is passed on unchanged.
  float aspect = format[2];
  switch (monitorAR_.Get()) {
    case 1:
      aspect = 1.3333334f;
      break;
    case 2:
      aspect = 1.7777778f;
      break;
    case 3:
      aspect = MonitorRatio(monitorARCustom_.Get());
      break;
    default:
      break;
  }
  window_->SetSource(format[0], format[1], aspect);
}

void FieldMonitor_SubWindowView::ApplyAnalyzerLine() {
  if (window_ == nullptr) return;
  const float line = analyzerLine_.Get();
  VideoOverlay* overlay = window_->GetOverlay();
  // NaN counts as hidden, as does any negative value.
  if (line >= 0) {
    // Only the upper end needs limiting, as negative values went to the other branch: 1.3 becomes
    // 1. The tracker and the overlay get the same limited value, so the two positions stay
    // together.
    const float at = std::min(line, 1.0f);
    static_cast<kelvra::mezzanine::PositionTrackerLine*>(window_)->SetPosition(at);
    overlay->SetHorizontalLine(at);
    overlay->AddFlags(VideoOverlay::kHorizontalLine);
  } else {
    overlay->RemoveFlags(VideoOverlay::kHorizontalLine);
  }
}

// Sets only the level; whether the zebra shows is a separate flag. Mode 0 takes the bright level
// and passes true, mode 1 takes the dark level and passes false, and any other mode leaves the
// level alone. For example, mode 0 with a stored bright level of 130 sets 100 and true.
// SetZebraLevel is called on the class, so no window is needed here.
void FieldMonitor_SubWindowView::ApplyZebra(std::uint32_t which) {
  const bool first = which == ShaderEffect::kZebra1;
  const std::uint32_t mode = (first ? zebra1Mode_ : zebra2Mode_).Get();
  if (mode == 1) {
    const float dark = (first ? zebra1Dark_ : zebra2Dark_).Get();
    ShaderEffect::SetZebraLevel(
        which, ZebraPercent(dark, first ? DefaultFloat("Zebra1Dark") : DefaultFloat("Zebra2Dark")), false);
  } else if (mode == 0) {
    const float bright = (first ? zebra1Bright_ : zebra2Bright_).Get();
    ShaderEffect::SetZebraLevel(
        which, ZebraPercent(bright, first ? DefaultFloat("Zebra1Bright") : DefaultFloat("Zebra2Bright")),
        true);
  }
}

// The flag only switches the filter; what it does to the picture comes from the channel gains set
// in AttachVideoWindow. Usage is logged when the filter is on, which includes each attach with the
// key at 1.
void FieldMonitor_SubWindowView::ApplyBlueFilter() {
  if (blueFilterEnabled_.Get() == 1) {
    window_->GetShaderEffect()->AddFlags(kShaderBlueFilter);
    Log(kMonitor, "Color Bars", "Enable Blue Bars");
  } else {
    window_->GetShaderEffect()->RemoveFlags(kShaderBlueFilter);
  }
}

// A value past the table gets zoom 0 and an empty label, so a damaged preference cannot index
// outside it. The overscan factor is handed over before the zoom that goes with it.
void FieldMonitor_SubWindowView::ApplyDisplaySize() {
  const std::uint32_t config = viewPortConfig_.Get();
  const bool known = config < std::size(kDisplaySizes);
  if (config == 1) window_->SetOverscanFactor(kOverscan);
  window_->SetZoom(known ? kDisplaySizes[config].zoom : 0);
  // The safe area depends on this key too: its size is divided by the overscan factor in overscan
  // only, so it must be worked out again on each change of display size.
  ApplySafeAreaSize();
  Log(kMonitor, "Video Display Size", known ? kDisplaySizes[config].label : "");
}

// Marks and full lines exclude each other, so setting one flag always clears the other. Any mode
// other than 0 means lines.
void FieldMonitor_SubWindowView::ApplyGrid() {
  VideoOverlay* overlay = window_->GetOverlay();
  if (gridEnabled_.Get() != 1) {
    overlay->RemoveFlags(VideoOverlay::kThirdsGrid | VideoOverlay::kThirdsMarks);
  } else if (gridMode_.Get() == 0) {
    overlay->AddFlags(VideoOverlay::kThirdsMarks);
    overlay->RemoveFlags(VideoOverlay::kThirdsGrid);
  } else {
    overlay->AddFlags(VideoOverlay::kThirdsGrid);
    overlay->RemoveFlags(VideoOverlay::kThirdsMarks);
  }
}

// Values 0 to 2 index the presets and 3 takes the custom key. Anything higher leaves the mask's
// aspect as it was.
void FieldMonitor_SubWindowView::ApplyLetterboxRatio() {
  static constexpr float kRatios[] = {1.3333334f, 1.7777778f, 2.39f};
  const std::uint32_t ar = letterboxAR_.Get();
  if (ar < std::size(kRatios))
    window_->GetOverlay()->SetMaskAspect(kRatios[ar]);
  else if (ar == 3)
    window_->GetOverlay()->SetMaskAspect(LetterboxRatio(letterboxARCustom_.Get()));
}

void FieldMonitor_SubWindowView::ApplyLetterboxColour() {
  // In the order of the key's values: shadow, black, white. The top byte is the opacity, so 0x90,
  // or 144 of 255, lets a little under half of the picture through. A value above 2 keeps the
  // present colour.
  static constexpr std::uint32_t kColours[] = {0x90000000, 0xFF000000, 0xFFFFFFFF};
  const std::uint32_t mode = letterboxMode_.Get();
  if (mode < std::size(kColours)) window_->GetOverlay()->SetMaskColour(kColours[mode]);
}

void FieldMonitor_SubWindowView::ApplySafeAreaSize() {
  // Limited to 50 to 100 before the overscan correction, not after it. A size of 90 becomes 90 /
  // 0.9 = 100 and reaches the edge of the visible part; 95 becomes about 105.6 and lies outside
  // it, as that part of the source is cropped away.
  float size = SafeAreaPercent(safeAreaSize_.Get());
  // Overscan shows the middle 90 percent of the source: the frame keeps
  // framing the same part of the source.
  if (viewPortConfig_.Get() == 1) size /= kOverscan;
  window_->GetOverlay()->SetSafeAreaSize(size);
}

// The overlay has one rectangle and the window one tracker, shared by the split video and the
// camera-setup frame. The parameter names the one that wins if both keys are 1; if that one is
// off, the other is shown when it is on. With the split video on and the camera setup off, both
// values of the parameter therefore show the split video.
void FieldMonitor_SubWindowView::ApplyRectangle(RectFirst first) {
  VideoOverlay* overlay = window_->GetOverlay();
  const auto showSplit = [&] {
    window_->SetTrackerRectMode(0);
    // Must change together with the window's tracker mode, because RefreshRectangle relies on it
    // to choose which key to read.
    trackerMode_ = 0;
    window_->minWidth = window_->minHeight = kSplitMinimum;
    float r[4];
    ToFloats(splitVideoRect_.Get(), r);
    overlay->SetFrameRect(r);
    overlay->SetLineColour(kSplitVideoLine);
    overlay->AddFlags(kOverlayRectangle);
  };
  const auto showCameraSetup = [&] {
    window_->SetTrackerRectMode(1);
    trackerMode_ = 1;
    window_->minWidth = window_->minHeight = kCameraSetupMinimum;
    float r[4];
    ToFloats(whiteCenter_.Get(), r);
    overlay->SetFrameRect(r);
    overlay->SetLineColour(kCameraSetupLine);
    overlay->AddFlags(kOverlayRectangle);
  };
  const bool split = splitVideo_.Get() == 1, cameraSetup = aimwellFrameEnabled_.Get() == 1;
  if (first == RectFirst::kSplitVideo ? split : cameraSetup) {
    if (first == RectFirst::kSplitVideo)
      showSplit();
    else
      showCameraSetup();
  } else if (first == RectFirst::kSplitVideo ? cameraSetup : split) {
    if (first == RectFirst::kSplitVideo)
      showCameraSetup();
    else
      showSplit();
  } else {
    // Only the flag is cleared. trackerMode_ keeps its last value, so a rectangle written while
    // hidden still updates the frame of that mode.
    overlay->RemoveFlags(kOverlayRectangle);
  }
}

// Runs for a change of either rectangle key but reads only the one in use, so a change to the
// other merely sets the current frame again. The camera-setup branch also passes the rectangle to
// the window's tracker, which the split branch does not do.
void FieldMonitor_SubWindowView::RefreshRectangle() {
  float r[4];
  if (trackerMode_ == 0) {
    ToFloats(splitVideoRect_.Get(), r);
    window_->GetOverlay()->SetFrameRect(r);
    Link().RefreshPausedFrame();
  } else {
    ToFloats(whiteCenter_.Get(), r);
    window_->GetOverlay()->SetFrameRect(r);
    window_->SetTrackerRect(r);
  }
}

void FieldMonitor_SubWindowView::ApplyGrabbedFrame() {
  if (splitVideoGrabbed_.Get() == 1)
    Link().ShareGrabbedFrame();
  else
    Link().ClearGrabbedFrame();
}

void FieldMonitor_SubWindowView::ApplyColorBars() {
  ShaderEffect* effect = window_->GetShaderEffect();
  VideoOverlay* overlay = window_->GetOverlay();
  if (colorBarsEnabled_.Get() == 1) {
    ApplyBlueFilter();
    // Both sets are read before anything is cleared and before "SplitVideo" is written, since that
    // write runs its own handler and can change the overlay's flags. Removing exactly the flags
    // just read clears them all.
    savedShaderFlags_ = effect->GetFlags();
    savedOverlayFlags_ = overlay->GetFlags();
    effect->RemoveFlags(savedShaderFlags_);
    overlay->RemoveFlags(savedOverlayFlags_);
    splitVideo_ = 0;
    window_->ResetShaderFlags();
    Link().ShowColorBarSource();
    return;
  }
  effect->AddFlags(savedShaderFlags_);
  overlay->AddFlags(savedOverlayFlags_);
  // The saved overlay flags date from before the split video was switched off and may still
  // contain the rectangle, so it is taken out again after the restore. The blue filter, applied
  // just before the shader flags were saved, is likewise not carried over.
  overlay->RemoveFlags(kOverlayRectangle);
  effect->RemoveFlags(kShaderBlueFilter);
  Link().RestorePreviousSource();
  // The clip position is asked for only when the player is the current input, and only after the
  // previous source is back. If there is no position to show, the window is emptied and does not
  // keep its last frame.
  if (Link().GetCurrentInput() == kelvra::ui::FieldMonitorLink::kInputPlayer &&
      !Link().ShowMonitoredClipPosition())
    window_->ClearFrame();
}

void FieldMonitor_SubWindowView::OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom,
                                                   std::int32_t index, std::uint32_t cookie) {
  // A change written on another thread (an analyzer reporting its still
  // from the stream thread) is applied on the UI thread, if the view is
  // still there then.
  if (std::this_thread::get_id() != uiThread_) {
    // The message carries the key but not its value: Apply reads the value when it runs, so it
    // works with what is stored by then. The weak pointer is essential, as a strong one would keep
    // alive_ valid after the view is destroyed and the captured pointer would be used too late.
    base::UiQueue::Get().Post([alive = std::weak_ptr<void>(alive_), this, set, atom, index, cookie] {
      if (alive.lock()) OnPropertyChanged(set, atom, index, cookie);
    });
    return;
  }
  // A key whose change is being applied is not applied again from inside:
  // sharing the grabbed still makes the other sources' analyzers report a
  // still in place, which would share it again without end. Other keys
  // written meanwhile (the camera-setup frame switched off by the split
  // video) are applied as usual.
  if (std::find(applying_.begin(), applying_.end(), atom) != applying_.end()) return;
  if (window_ == nullptr) return;
  // At the program's end the crossbar deletes its window before the
  // workspace closes this view; settings changed meanwhile reach nothing.
  if (!Link().IsVideoWindowAlive(window_)) {
    window_ = nullptr;
    return;
  }
  // The picture moved on to another view: this one no longer drives it.
  if (!HoldsVideoWindow()) return;
  // Used as a stack, because applying one key may write another and come back in here before the
  // first is done. Each level removes its own entry, so Apply must not leave by any path that
  // skips the pop.
  applying_.push_back(atom);
  const bool applied = Apply(atom);
  applying_.pop_back();
  // window_ is tested again because a nested change handled during Apply may have found the window
  // gone and cleared the pointer.
  if (applied && window_ != nullptr) window_->RequestRedraw();
}

// Looks the atoms up once, on the first call, and compares them afterwards. Call it only with a
// live window_, as OnPropertyChanged does. The split video setpoint and the two MPEG keys have no
// branch here, so changing them neither touches the window nor asks for a redraw.
bool FieldMonitor_SubWindowView::Apply(qd::property::QDAtom atom) {
  static const qd::property::QDAtom blueFilter = Atom("BlueFilterEnabled"), brightness = Atom("Brightness"),
                                    chroma = Atom("Chroma"), phase = Atom("Phase"),
                                    contrast = Atom("Contrast"), zebra1Enabled = Atom("Zebra1Enabled"),
                                    zebra2Enabled = Atom("Zebra2Enabled"), zebra1Mode = Atom("Zebra1Mode"),
                                    zebra1Bright = Atom("Zebra1Bright"), zebra1Dark = Atom("Zebra1Dark"),
                                    zebra2Mode = Atom("Zebra2Mode"), zebra2Bright = Atom("Zebra2Bright"),
                                    zebra2Dark = Atom("Zebra2Dark"), colorBars = Atom("ColorBarsEnabled"),
                                    viewPortConfig = Atom("ViewPortConfig"), monitorAR = Atom("MonitorAR"),
                                    monitorARCustom = Atom("MonitorARCustom"),
                                    gridEnabled = Atom("GridEnabled"), gridMode = Atom("GridMode"),
                                    gridScale = Atom("GridScale"),
                                    letterboxEnabled = Atom("LetterboxEnabled"),
                                    letterboxAR = Atom("LetterboxAR"),
                                    letterboxARCustom = Atom("LetterboxARCustom"),
                                    letterboxMode = Atom("LetterboxMode"),
                                    safeAreaEnabled = Atom("SafeAreaEnabled"),
                                    safeAreaSize = Atom("SafeAreaSize"), splitVideo = Atom("SplitVideo"),
                                    aimwell = Atom("AimwellFrameEnabled"),
                                    splitVideoRect = Atom("SplitVideoRect"),
                                    whiteCenter = Atom("WhiteCenter"),
                                    splitVideoGrabbed = Atom("SplitVideoGrabbed"),
                                    analyzerLine = Atom("AnalyzerLine"), visibleLines = Atom("VisibleLines");
  ShaderEffect* effect = window_->GetShaderEffect();
  VideoOverlay* overlay = window_->GetOverlay();
  if (atom == blueFilter) {
    ApplyBlueFilter();
  } else if (atom == brightness) {
    effect->SetGain(brightness_.Get());
  } else if (atom == chroma) {
    effect->SetSaturation(chroma_.Get());
  } else if (atom == phase) {
    effect->SetHueAngle(phase_.Get());
  } else if (atom == contrast) {
    effect->SetContrast(contrast_.Get());
  } else if (atom == zebra1Enabled || atom == zebra2Enabled) {
    const bool first = atom == zebra1Enabled;
    const std::uint32_t bit = first ? ShaderEffect::kZebra1 : ShaderEffect::kZebra2;
    if ((first ? zebra1Enabled_ : zebra2Enabled_).Get() == 1)
      effect->AddFlags(bit);
    else
      effect->RemoveFlags(bit);
  } else if (atom == zebra1Mode || (atom == zebra1Bright && zebra1Mode_.Get() == 0) ||
             (atom == zebra1Dark && zebra1Mode_.Get() == 1)) {
    // A level reaches this point only while its mode is in use: "Zebra1Bright" in mode 0,
    // "Zebra1Dark" in mode 1. The empty branch further down matches the same atoms without looking
    // at the mode, so it must stay below these two.
    ApplyZebra(ShaderEffect::kZebra1);
  } else if (atom == zebra2Mode || (atom == zebra2Bright && zebra2Mode_.Get() == 0) ||
             (atom == zebra2Dark && zebra2Mode_.Get() == 1)) {
    ApplyZebra(ShaderEffect::kZebra2);
  } else if (atom == zebra1Bright || atom == zebra1Dark || atom == zebra2Bright || atom == zebra2Dark) {
    // The level of the mode not in use: kept for when the mode changes.
  } else if (atom == colorBars) {
    ApplyColorBars();
  } else if (atom == viewPortConfig) {
    ApplyDisplaySize();
  } else if (atom == monitorAR) {
    ApplyMonitorAspect();
    Log(kMonitor, kSettings,
        Label(monitorAR_.Get(),
              {"Monitor AR Automatic", "Monitor AR 4:3", "Monitor AR 16:9", "Monitor AR Custom"}));
  } else if (atom == monitorARCustom) {
    // Has a visible effect only while "MonitorAR" is 3; for other values the same aspect is worked
    // out and set again.
    ApplyMonitorAspect();
  } else if (atom == gridEnabled) {
    ApplyGrid();
    Log(kMonitor, kSettings, gridEnabled_.Get() != 0 ? "Grid Enabled" : "Grid Disabled");
  } else if (atom == gridMode) {
    ApplyGrid();
    Log(kMonitor, kSettings, gridMode_.Get() == 0 ? "Grid Mode Tick" : "Grid Mode Line");
  } else if (atom == gridScale) {
    overlay->SetThirdsOffset(GridPercent(gridScale_.Get()));
  } else if (atom == letterboxEnabled) {
    if (letterboxEnabled_.Get() == 1)
      overlay->AddFlags(VideoOverlay::kMask);
    else
      overlay->RemoveFlags(VideoOverlay::kMask);
    Log(kMonitor, kSettings, letterboxEnabled_.Get() != 0 ? "Letterbox Enabled" : "Letterbox Disabled");
  } else if (atom == letterboxAR) {
    ApplyLetterboxRatio();
    Log(kMonitor, kSettings,
        Label(letterboxAR_.Get(),
              {"Letterbox AR 4:3", "Letterbox AR 16:9", "Letterbox AR 2.39", "Letterbox AR Custom"}));
  } else if (atom == letterboxARCustom) {
    // Without this test, editing the custom ratio would replace the preset that is currently
    // selected.
    if (letterboxAR_.Get() == 3) overlay->SetMaskAspect(LetterboxRatio(letterboxARCustom_.Get()));
  } else if (atom == letterboxMode) {
    ApplyLetterboxColour();
    Log(kMonitor, kSettings,
        Label(letterboxMode_.Get(),
              {"Letterbox Mode Shadow", "Letterbox Mode Black", "Letterbox Mode White"}));
  } else if (atom == safeAreaEnabled) {
    if (safeAreaEnabled_.Get() == 1)
      overlay->AddFlags(VideoOverlay::kSafeArea);
    else
      overlay->RemoveFlags(VideoOverlay::kSafeArea);
  } else if (atom == safeAreaSize) {
    ApplySafeAreaSize();
  } else if (atom == splitVideo) {
    // Keeps the two rectangles exclusive. Writing 0 runs the camera-setup handler inside this one:
    // it sees the split video on and shows it, and the call below then confirms that. The nested
    // handler does not write back, because its own key is not 1.
    if (splitVideo_.Get() == 1) aimwellFrameEnabled_ = 0;
    ApplyRectangle(RectFirst::kSplitVideo);
  } else if (atom == aimwell) {
    // The mirror image of the split video branch. Switching this frame off writes nothing, so a
    // split video that is on becomes the rectangle shown.
    if (aimwellFrameEnabled_.Get() == 1) splitVideo_ = 0;
    ApplyRectangle(RectFirst::kCameraSetup);
    Log("Aimwell", "", aimwellFrameEnabled_.Get() != 0 ? "Aimwell Enabled" : "Aimwell Disabled");
  } else if (atom == splitVideoRect || atom == whiteCenter) {
    RefreshRectangle();
  } else if (atom == splitVideoGrabbed) {
    ApplyGrabbedFrame();
  } else if (atom == analyzerLine) {
    ApplyAnalyzerLine();
  } else if (atom == visibleLines) {
    Link().SetVideoStreamOption(static_cast<std::int32_t>(visibleLines_.Get()));
    Log(kMonitor, kSettings,
        Label(visibleLines_.Get(), {"Visible Lines All", "Visible Lines Even", "Visible Lines Odd"}));
  } else {
    // Tells OnPropertyChanged that nothing was done, so it skips the redraw.
    return false;
  }
  return true;
}

// Handles a command by writing keys only; for the aspect, letterbox and grid keys the picture
// changes when the write comes back through OnPropertyChanged. False means the command belongs to
// someone else.
bool FieldMonitor_SubWindowView::DoCommand(zul::uisupport::CommandID command) {
  switch (command) {
    case kIncreaseOnionskinOpacity:
    case kDecreaseOnionskinOpacity: {
      const float step = command == kIncreaseOnionskinOpacity ? 10.0f : -10.0f;
      // The stored value is limited before the step is added, so a stored 300 goes down to 90 and
      // not to 290.
      const float value = SetpointPercent(splitVideoSetpoint_.Get()) + step;
      splitVideoSetpoint_ = value;
      // A step past the end is written first and then corrected: from 100 up, the key holds 110
      // and then 100; from 8 down, -2 and then 5. Listeners can see the value in between, so
      // readers should go through SetpointPercent.
      if (value > 100 || value < 5) splitVideoSetpoint_ = std::clamp(value, 5.0f, 100.0f);
      return true;
    }
    case kMonitorAspectRatioAuto:
      monitorAR_ = 0;
      return true;
    case kMonitorAspectRatio43:
      monitorAR_ = 1;
      return true;
    case kMonitorAspectRatio169:
      monitorAR_ = 2;
      return true;
    case kLetterbox:
      // Any value other than 0 counts as on and goes to 0, so the key holds 0 or 1 after the
      // command.
      letterboxEnabled_ = letterboxEnabled_.Get() == 0 ? 1u : 0u;
      return true;
    case kGrid:
      gridEnabled_ = gridEnabled_.Get() == 0 ? 1u : 0u;
      return true;
    case kMPEGResolution:
      mpegDecompResolution_ = mpegDecompResolution_.Get() == 0 ? 1u : 0u;
      Log(kMonitor, "MPEG Decompression",
          mpegDecompResolution_.Get() == 0 ? "MPEG Resolution Full" : "MPEG Resolution Half");
      return true;
    case kMPEGFrames: {
      const std::uint32_t frames = mpegDecompFramesDisplayed_.Get();
      // Steps through 0, 1, 2 and back to 0. A stored value above 2 also returns to 0, so the
      // label below always exists.
      mpegDecompFramesDisplayed_ = frames >= 2 ? 0u : frames + 1;
      Log(kMonitor, "MPEG Decompression",
          Label(mpegDecompFramesDisplayed_.Get(),
                {"MPEG Frames All", "MPEG Frames I+P", "MPEG Frames I Only"}));
      return true;
    }
    default:
      return false;
  }
}

bool FieldMonitor_SubWindowView::DoCommandEnablement(zul::uisupport::CommandID command, bool& enabled, bool&,
                                                     std::u16string&) {
  // One range test stands for all the commands, so their numbers must be consecutive, with the
  // opacity increase lowest and the MPEG frames command highest. A command added outside that
  // range would not be enabled here even if DoCommand handles it. The checked state and the text
  // are left as the caller passed them.
  if (command < kIncreaseOnionskinOpacity || command > kMPEGFrames) return false;
  enabled = true;
  return true;
}

}  // namespace yului::ui
