/*
 * Forwards the scope panels' requests to the crossbar singleton and the application object, and
 * lets a test put another link in their place. Callers reach it through ScopeLink::Get, which
 * prefers the test link. Calls that remove something use Crossbar::Peek, and calls to the
 * application check App::Get, so both tolerate an object that does not exist.
 */
#include "Source/UI/Scopes/ScopeLink.h"

#include "Source/UI/App.h"
#include "analysis/scopes/VideoScopeRenderBase.h"
#include "picture/PixelFormat.h"

namespace kelvra::ui {

namespace {

// The program's link: the crossbar and the application object.
class ProgramScopeLink : public ScopeLink {
 public:
  void AddScopeRenderer(qd::ctrl::VideoScopeRenderBase* renderer, qd::ctrl::ScopeOutput* window) override {
    mezzanine::Crossbar::GetInstance()->AddScopeRenderer(renderer, window);
  }
  // With no crossbar there is no registration to undo, so a null from Peek ends the call quietly.
  void RemoveScopeRenderer(qd::ctrl::VideoScopeRenderBase* renderer, qd::ctrl::ScopeOutput* window) override {
    if (mezzanine::Crossbar* crossbar = mezzanine::Crossbar::Peek())
      crossbar->RemoveScopeRenderer(renderer, window);
  }
  std::uint32_t GetDisplayFourCC() override {
    // Preset, so that a GetPixelFormat call that writes nothing still yields YUY2.
    std::uint32_t fourcc = qd::bitmap::fmt::YUY2;
    mezzanine::Crossbar::GetInstance()->GetPixelFormat(&fourcc);
    return fourcc;
  }
  // True needs both a non-negative result and a height above 0, so a caller may divide by
  // format[1] after success.
  bool GetVideoFormat(float format[3]) override {
    return mezzanine::Crossbar::GetInstance()->GetVideoFormat(format) >= 0 && format[1] > 0;
  }
  void RefreshPausedFrame() override { mezzanine::Crossbar::GetInstance()->RefreshPausedFrame(); }
  void AddUIListener(mezzanine::Crossbar::CrossbarUIListener* listener) override {
    mezzanine::Crossbar::GetInstance()->AddUIListener(listener);
  }
  void RemoveUIListener(mezzanine::Crossbar::CrossbarUIListener* listener) override {
    if (mezzanine::Crossbar* crossbar = mezzanine::Crossbar::Peek()) crossbar->RemoveUIListener(listener);
  }
  void LogUsageEvent(const char* category, const char* action, const char* label) override {
    if (App* app = App::Get()) app->LogUsageEvent(category, action, label, 0, 0);
  }
  qd::property::IPropertySet* TakePanelSettings(Kind kind) override {
    App* app = App::Get();
    if (app == nullptr) return nullptr;
    switch (kind) {
      case Kind::kHistogram:
        return app->NextHistogramPanelSettings();
      case Kind::kVectorscope:
        return app->GetVectorScopePanelSettings();
      case Kind::kWaveformMonitor:
        return app->NextWaveformPanelSettings();
    }
    return nullptr;
  }
  // The vectorscope has no release call here: its settings need no return.
  void GivePanelSettingsBack(Kind kind, qd::property::IPropertySet* settings) override {
    App* app = App::Get();
    if (app == nullptr) return;
    if (kind == Kind::kHistogram) app->ReleaseHistogramPanelSettings(settings);
    if (kind == Kind::kWaveformMonitor) app->ReleaseWaveformPanelSettings(settings);
  }
  void PanelOpened(Kind kind, yulworkspace::workspace::TabPanel* panel) override {
    App* app = App::Get();
    if (app == nullptr) return;
    if (kind == Kind::kHistogram) app->AddHistogramPanel(panel);
    if (kind == Kind::kWaveformMonitor) app->AddWaveformMonitorPanel(panel);
  }
  void PanelClosed(Kind kind, yulworkspace::workspace::TabPanel* panel) override {
    App* app = App::Get();
    if (app == nullptr) return;
    if (kind == Kind::kHistogram) app->RemoveHistogramPanel(panel);
    if (kind == Kind::kWaveformMonitor) app->RemoveWaveformMonitorPanel(panel);
  }
};

// Not owned; whoever sets it must keep it alive until it is replaced or cleared.
ScopeLink* testLink = nullptr;

}  // namespace

// The program's link is built on the first call and lives until the process ends.
ScopeLink& ScopeLink::Get() {
  static ProgramScopeLink program;
  return testLink != nullptr ? *testLink : program;
}

// Swap links only while no panel is open, or a listener added through one link would be removed
// through the other.
void ScopeLink::SetForTesting(ScopeLink* link) { testLink = link; }

}  // namespace kelvra::ui
