#include "Source/UI/Scopes/ScopeLink.h"

#include "Source/UI/App.h"
#include "analysis/scopes/VideoScopeRenderBase.h"

namespace kelvra::ui {

namespace {

// The program's link. The crossbar of this build has no video sources yet,
// so nothing is routed to a renderer: the scope shows its graticule.
class ProgramScopeLink : public ScopeLink {
 public:
  void AddScopeRenderer(qd::ctrl::VideoScopeRenderBase* renderer, qd::ctrl::ScopeOutput* window) override {
    if (renderer != nullptr) renderer->SetOutput(window);
  }
  void RemoveScopeRenderer(qd::ctrl::VideoScopeRenderBase* renderer, qd::ctrl::ScopeOutput*) override {
    if (renderer != nullptr) renderer->SetOutput(nullptr);
  }
  std::uint32_t GetDisplayFourCC() override { return 0x32595559; }  // "YUY2"
  bool GetVideoFormat(float[3]) override { return false; }
  void RefreshPausedFrame() override {}
  // This crossbar cannot take a listener off its list again, and raises no
  // event a scope follows: the views are not put on it.
  void AddUIListener(mezzanine::Crossbar::CrossbarUIListener*) override {}
  void RemoveUIListener(mezzanine::Crossbar::CrossbarUIListener*) override {}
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

ScopeLink* testLink = nullptr;

}  // namespace

ScopeLink& ScopeLink::Get() {
  static ProgramScopeLink program;
  return testLink != nullptr ? *testLink : program;
}

void ScopeLink::SetForTesting(ScopeLink* link) { testLink = link; }

}  // namespace kelvra::ui
