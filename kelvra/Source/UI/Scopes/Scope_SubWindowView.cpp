/*
 * Keeps one scope renderer and one native scope window in step with two property sets: the panel's
 * settings and the analyzer's. SetScopeType swaps the renderer and registers it with ScopeLink;
 * OnPropertyChanged then carries single changes to the renderer or the window. The window must
 * exist before SetScopeType, because graticule, opacity and tint are sent to it there and
 * CreateScopeWindow does not send them later. Format notices from other threads are moved to the
 * UI thread before they touch the graticule.
 */
#include "Source/UI/Scopes/Scope_SubWindowView.h"

#include <QWidget>
#include <limits>

#include "Source/UI/CAppProps.h"
#include "Source/UI/Scopes/ScopeLink.h"
#include "analysis/scopes/VideoScopeRenderBase.h"
#include "base/UiQueue.h"
#include "framework/property/Atom.h"
#include "mezzanine/windows/ScopeWindow.h"
#include "model/Localize.h"

namespace kelvra::ui {

namespace {

using qd::property::QDAtom;

// The tint of a type's trace in colour mode (monochrome is always green).
void TintFor(std::uint32_t type, bool colour, float rgb[3]) {
  // Green is the base that the two tests below override, so types 8 and 13, the parades and the Y
  // types stay green in colour mode too.
  rgb[0] = 0, rgb[1] = 1, rgb[2] = 0;
  if (!colour) return;
  if (type == 7 || type == 12) rgb[0] = 1, rgb[1] = 0.2f, rgb[2] = 0.2f;
  if (type == 9 || type == 14) rgb[0] = 0.3f, rgb[1] = 0.5f, rgb[2] = 1;
}

// The caller's set gets an extra reference and a new one is kept as created, so the destructor's
// single Release serves both paths.
qd::property::IPropertySet* OwnOrNew(qd::property::IPropertySet* settings) {
  if (settings != nullptr) {
    settings->AddRef();
    return settings;
  }
  return qd::property::CreatePropertySet();
}

}  // namespace

Scope_SubWindowView::Scope_SubWindowView(qd::property::IPropertySet* settings)
    : settings_(OwnOrNew(settings)),
      analyzer_(appProps->analyzer.Get()),
      currentScope_(QDGetAtom("currentScope"), 0),
      gain_(QDGetAtom("gain"), 0.8f),
      intensity_(QDGetAtom("intensity"), 0.75f),
      scale_(QDGetAtom("scale"), 0.9466f),
      illum_(QDGetAtom("illum"), 0.8f),
      lineMode_(QDGetAtom("LineMode"), 1),
      videoScopesColor_(QDGetAtom("VideoScopesColor"), 0),
      analyzerLine_(QDGetAtom("AnalyzerLine"), -1.0f),
      alive_(std::make_shared<Scope_SubWindowView*>(this)) {
  // A value already in the set wins over the default.
  currentScope_.Bind(settings_, true);
  gain_.Bind(settings_, true);
  intensity_.Bind(settings_, true);
  scale_.Bind(settings_, true);
  illum_.Bind(settings_, true);
  lineMode_.Bind(settings_, true);
  // Without an analyzer set the two properties keep their defaults; VideoScopesColor is then 0,
  // which ApplyColorMode takes as colour.
  if (analyzer_ != nullptr) {
    videoScopesColor_.Bind(analyzer_, true);
    analyzerLine_.Bind(analyzer_, true);
    analyzer_->Advise(this, 0, 0, 2);
  }
  // Notices are requested after the properties are bound, so OnPropertyChanged reads values from
  // the set and not the constructor's defaults.
  if (settings_ != nullptr) settings_->Advise(this, 0, 0, 2);
  ScopeLink::Get().AddUIListener(this);
}

Scope_SubWindowView::~Scope_SubWindowView() {
  // A format notice still waiting in the UI queue now fails to lock its weak pointer and does
  // nothing.
  alive_.reset();
  ScopeLink::Get().RemoveUIListener(this);
  // Must come before the window goes: the renderer is unregistered together with the window
  // pointer it was registered with.
  ReleaseRenderer();
  if (window_) {
    window_->Close(true);
    window_.reset();
  }
  if (analyzer_ != nullptr) analyzer_->Unadvise(this, 0, 2);
  if (settings_ != nullptr) {
    settings_->Unadvise(this, 0, 2);
    // The properties are members and outlive this body, so they are detached before the view gives
    // up its reference to the set.
    currentScope_.Bind(nullptr, false);
    gain_.Bind(nullptr, false);
    intensity_.Bind(nullptr, false);
    scale_.Bind(nullptr, false);
    illum_.Bind(nullptr, false);
    lineMode_.Bind(nullptr, false);
    settings_->Release();
  }
}

void Scope_SubWindowView::UI_SizeChanged(const yului::ui::RectF& localRect) {
  FitScopeWindow(localRect);
  UI_SubWindowView::UI_SizeChanged(localRect);
}

void Scope_SubWindowView::CreateScopeWindow() {
  if (window_) return;
  window_ = std::make_unique<mezzanine::ScopeWindow>();
  QWidget* parent = GetPlatformWindow(true);
  const yului::ui::RectF rect = UI_GetLocalRectF(false);
  // The size is provisional: FitScopeWindow replaces it below, unless the view has no area yet, in
  // which case the next UI_SizeChanged does.
  window_->Create(parent, 0, 0, 512, 512, true);
  window_->Show();
  window_->RequestRedraw();
  FitScopeWindow(rect);
  UI_Invalidate();
}

// Turns position and size into edges: x 4, y 40, width 300, height 200 become 4, 40, 304, 240. The
// negated comparisons also turn away NaN, and an empty rectangle leaves the old bounds in place.
void Scope_SubWindowView::FitScopeWindow(const yului::ui::RectF& r) {
  if (!window_ || !(r.width > 0) || !(r.height > 0)) return;
  const float bounds[4] = {r.x, r.y, r.x + r.width, r.y + r.height};
  window_->SetBounds(bounds);
}

// Unregisters before dropping the reference, so ScopeLink is not left with a renderer the view has
// given up. Clearing the pointer makes a second call harmless.
void Scope_SubWindowView::ReleaseRenderer() {
  if (renderer_ == nullptr) return;
  ScopeLink::Get().RemoveScopeRenderer(renderer_, window_.get());
  renderer_->Release();
  renderer_ = nullptr;
}

// The old renderer goes first, so the view has at most one registered. A type outside the table is
// still stored in currentType_, but ends with no renderer, the previous graticule and a cleared
// window.
void Scope_SubWindowView::SetScopeType(std::uint32_t type) {
  ReleaseRenderer();
  currentType_ = type;
  const std::uint32_t fourcc = ScopeLink::Get().GetDisplayFourCC();
  const scopetypes::ScopeType* row = scopetypes::Type(type);
  if (row != nullptr) {
    renderer_ = scopetypes::CreateRenderer(type);
    SetGraticule(type == scopetypes::kVectorscope ? scopetypes::VectorGraticuleFor(fourcc) : row->graticule);
    ScopeLink::Get().LogUsageEvent("Analyzer", row->usageAction, row->usageLabel);
  }
  ApplyOpacity();
  if (window_) window_->GetShaderEffect()->SetAlphaScale(intensity_.Get());
  // Without a renderer (a damaged stored type) nothing below touches one.
  ApplyGainAndMode();
  ApplyColorMode();
  if (renderer_ == nullptr) {
    if (window_) window_->ClearFrame();
    return;
  }
  // Registered after gain, mode and colour are set, so the first picture is already drawn with
  // them. The range passed to Start runs from 0 to the largest 64-bit time, which sets no
  // practical end.
  ScopeLink::Get().AddScopeRenderer(renderer_, window_.get());
  renderer_->Start(0, std::numeric_limits<std::int64_t>::max());
}

// Reads the stored property and not currentType_, so the name follows the set even before
// SetScopeType has run for a new value.
std::u16string Scope_SubWindowView::GetTabName() const {
  const scopetypes::ScopeType* row = scopetypes::Type(currentScope_.Get());
  return row != nullptr ? std::u16string(Localize(row->tabName)) : std::u16string();
}

void Scope_SubWindowView::SetGraticule(scopetypes::Graticule graticule) {
  graticule_ = graticule;
  if (window_) window_->SetGraticule(scopetypes::Descriptor(graticule));
}

void Scope_SubWindowView::ApplyOpacity() {
  // Scales the stored fraction to the window's range: the default 0.8 gives 204.8.
  if (window_) window_->SetOverlayOpacity(illum_.Get() * 256.0f);
}

void Scope_SubWindowView::ApplyGainAndMode() {
  if (renderer_ == nullptr) return;
  const scopetypes::ScopeType* row = scopetypes::Type(currentType_);
  // Histograms ignore LineMode: type 11 with LineMode 1 still takes the whole picture, while type
  // 1 does so just when LineMode is 0.
  const bool whole = (row != nullptr && row->alwaysWholePicture) || lineMode_.Get() == 0;
  // One call, so a picture drawn meanwhile sees both old or both new.
  renderer_->SetGammaAndMode(gain_.Get(), whole);
}

void Scope_SubWindowView::ApplyColorMode() {
  if (!window_) return;
  mezzanine::ShaderEffect* effect = window_->GetShaderEffect();
  const bool colour = videoScopesColor_.Get() == 0;
  // In colour the vectorscope swaps the fill colour flag for the test pattern flag and needs no
  // tint. In monochrome it swaps them back and goes on to the green fill below.
  if (currentType_ == scopetypes::kVectorscope) {
    if (colour) {
      effect->RemoveFlags(mezzanine::ShaderEffect::kFillColour);
      effect->AddFlags(mezzanine::ShaderEffect::kTestPattern);
      return;
    }
    effect->RemoveFlags(mezzanine::ShaderEffect::kTestPattern);
    effect->AddFlags(mezzanine::ShaderEffect::kFillColour);
  }
  float rgb[3];
  TintFor(currentType_, colour, rgb);
  effect->SetFillColour(rgb[0], rgb[1], rgb[2]);
}

// Applies the one changed key, then refreshes. A new currentScope is not applied here: the owning
// panel answers it with SetScopeType, and this method adds just the redraw.
void Scope_SubWindowView::OnPropertyChanged(qd::property::IPropertySet* set, QDAtom atom, std::int32_t index,
                                            std::uint32_t cookie) {
  (void)index, (void)cookie;
  const std::string name = QDAtomName(atom);
  if (set == settings_) {
    if (name == "LineMode") {
      if (renderer_ != nullptr)
        renderer_->SetWholePictureMode(lineMode_.Get() == 0 ||
                                       (scopetypes::Type(currentType_) != nullptr &&
                                        scopetypes::Type(currentType_)->alwaysWholePicture));
      // Types 1 to 10 are the waveforms; the histograms get null and log nothing, as their mode
      // does not depend on LineMode.
      const char* action = currentType_ == 0    ? "Vectorscope"
                           : currentType_ <= 10 ? "Waveform Monitor"
                                                : nullptr;
      if (action != nullptr)
        ScopeLink::Get().LogUsageEvent("Analyzer", action, lineMode_.Get() != 0 ? "Line Mode" : "Full Mode");
    } else if (name == "gain") {
      ApplyGainAndMode();
    } else if (name == "illum") {
      ApplyOpacity();
    } else if (name == "intensity") {
      if (window_) window_->GetShaderEffect()->SetAlphaScale(intensity_.Get());
    } else if (name != "currentScope") {
      return;  // `scale` and any other key: nothing to show
    }
  } else if (set == analyzer_) {
    if (name == "VideoScopesColor")
      ApplyColorMode();
    else if (name != "AnalyzerLine")
      return;
  } else {
    return;
  }
  // Reached by the keys that can alter the display; the early returns above spare the others a
  // redraw.
  ScopeLink::Get().RefreshPausedFrame();
  if (window_) window_->RequestRedraw();
}

void Scope_SubWindowView::OnVideoTextureChanged(mezzanine::Crossbar*, std::uint32_t fourcc) {
  if (base::UiQueue::Get().IsUiThread()) {
    ApplyFormat(fourcc);
    return;
  }
  // The queued call holds a weak pointer and not `this`, because the view may be destroyed before
  // the UI thread gets to it.
  std::weak_ptr<Scope_SubWindowView*> alive = alive_;
  base::UiQueue::Get().Post([alive, fourcc] {
    if (auto view = alive.lock()) (*view)->ApplyFormat(fourcc);
  });
}

void Scope_SubWindowView::ApplyFormat(std::uint32_t fourcc) {
  // Both values are checked because the property can change before SetScopeType has run for it.
  // Until the first SetScopeType, currentType_ is 16 and notices are ignored.
  if (currentScope_.Get() != scopetypes::kVectorscope || currentType_ != scopetypes::kVectorscope) return;
  const scopetypes::Graticule next = scopetypes::VectorGraticuleOnNotice(fourcc, graticule_);
  if (next != graticule_) SetGraticule(next);
}

void Scope_SubWindowView::OnPlayingClipChanged(mezzanine::Crossbar*, std::u16string path) {
  // Just an empty path clears the display; a change to another clip leaves the last trace until
  // new pictures replace it.
  if (path.empty() && window_) window_->ClearFrame();
}

void Scope_SubWindowView::OnVideoInputLost(mezzanine::Crossbar*) {
  if (window_) window_->ClearFrame();
}

}  // namespace kelvra::ui
