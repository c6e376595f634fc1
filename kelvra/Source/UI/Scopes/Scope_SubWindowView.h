#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Source/UI/CAppPropsManager.h"
#include "Source/UI/Scopes/ScopeTypes.h"
#include "framework/property/IPropertySet.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "yului/ui/UI_SubWindowView.h"

namespace qd::ctrl {
class VideoScopeRenderBase;
}

namespace kelvra::mezzanine {
class ScopeWindow;
}

namespace kelvra::ui {

// The display half of a scope panel: a view whose native window holds a
// scope window, and the one scope renderer of the panel's type, registered
// with the crossbar so that the video analyzers feed it. It carries the
// panel settings set's display keys to the renderer and the window and
// follows them through property notifications. UI thread; the renderer
// draws on the stream threads.
class Scope_SubWindowView : public yului::ui::UI_SubWindowView,
                            public mezzanine::Crossbar::CrossbarUIListener,
                            public appProps::CAppPropsManager,
                            public qd::property::PropertyNotification {
 public:
  // The panel settings set (null: a new empty set of the view's own).
  explicit Scope_SubWindowView(qd::property::IPropertySet* settings);
  ~Scope_SubWindowView() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::Scope_SubWindowView"; }

  void UI_SizeChanged(const yului::ui::RectF& localRect) override;
  // Makes and shows the scope window in the view's native window; once,
  // after the view has a parent.
  virtual void CreateScopeWindow();
  // Replaces the renderer by one of `type` (none outside 0..15).
  virtual void SetScopeType(std::uint32_t type);
  // The localized tab name of the current type ("" outside 0..15).
  std::u16string GetTabName() const;

  // ---- crossbar notices ----
  // The main display's frame format (frame delivery threads): the
  // vectorscope's scale follows on the UI thread.
  void OnVideoTextureChanged(mezzanine::Crossbar*, std::uint32_t fourcc) override;
  void OnPlayingClipChanged(mezzanine::Crossbar*, std::u16string path) override;
  void OnVideoInputLost(mezzanine::Crossbar*) override;

  void OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom, std::int32_t index,
                         std::uint32_t cookie) override;

  // For the panel and tests.
  mezzanine::ScopeWindow* GetScopeWindow() const { return window_.get(); }
  qd::ctrl::VideoScopeRenderBase* GetRenderer() const { return renderer_; }
  scopetypes::Graticule GetGraticule() const { return graticule_; }
  qd::property::IPropertySet* GetSettings() const { return settings_; }
  // The format notice's work, on the UI thread.
  void ApplyFormat(std::uint32_t fourcc);

 private:
  using UInt = qd::property::Property<std::uint32_t, qd::property::kTypeUInt32>;
  using Float = qd::property::Property<float, qd::property::kTypeFloat32>;

  void FitScopeWindow(const yului::ui::RectF& rect);
  void ReleaseRenderer();
  void ApplyColorMode();
  void ApplyOpacity();
  void ApplyGainAndMode();
  void SetGraticule(scopetypes::Graticule graticule);
  std::uint32_t CurrentType() const { return currentType_; }

  qd::property::IPropertySet* settings_ = nullptr;
  qd::property::IPropertySet* analyzer_ = nullptr;
  std::unique_ptr<mezzanine::ScopeWindow> window_;
  qd::ctrl::VideoScopeRenderBase* renderer_ = nullptr;
  std::uint32_t currentType_ = scopetypes::kTypeCount;
  scopetypes::Graticule graticule_ = scopetypes::kGraticuleCount;

  UInt currentScope_;
  Float gain_;
  Float intensity_;
  Float scale_;
  Float illum_;
  UInt lineMode_;
  UInt videoScopesColor_;
  Float analyzerLine_;

  // Lets a format notice queued for the UI thread know the view is gone.
  std::shared_ptr<Scope_SubWindowView*> alive_;
};

}  // namespace kelvra::ui
