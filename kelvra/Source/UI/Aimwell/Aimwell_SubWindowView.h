#pragma once

#include <cstdint>
#include <memory>

#include "Source/UI/CAppPropsManager.h"
#include "yului/ui/UI_SubWindowView.h"

namespace qd::ctrl {
class VideoScopeRenderBase;
}

namespace kelvra::mezzanine {
class MeterBarWindow;
}

namespace kelvra::ui {

// One camera setup meter: a view whose native window holds a meter bar
// window, and the meter renderer of its kind registered with the crossbar
// so that the analyzers measure for it. Kinds: 0 focus, 1 exposure, 2 white
// balance. UI thread.
class Aimwell_SubWindowView : public yului::ui::UI_SubWindowView, public appProps::CAppPropsManager {
 public:
  static constexpr std::uint32_t kFocus = 0;
  static constexpr std::uint32_t kExposure = 1;
  static constexpr std::uint32_t kWhiteBalance = 2;

  Aimwell_SubWindowView();
  ~Aimwell_SubWindowView() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::Aimwell_SubWindowView"; }

  void UI_SizeChanged(const yului::ui::RectF& localRect) override;
  // Once the view has its place: the meter bar window over it.
  virtual void CreateMeterWindow();
  // The renderer of the kind (another kind keeps the renderer it has).
  virtual void SetMeterKind(std::uint32_t kind);
  virtual void StartMeter();
  virtual void StopMeter();

  mezzanine::MeterBarWindow* GetMeterWindow() const { return window_.get(); }
  qd::ctrl::VideoScopeRenderBase* GetRenderer() const { return renderer_; }

 private:
  void ReleaseRenderer();

  std::unique_ptr<mezzanine::MeterBarWindow> window_;
  qd::ctrl::VideoScopeRenderBase* renderer_ = nullptr;
};

}  // namespace kelvra::ui
