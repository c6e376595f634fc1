/*
 * Stands between the scope panels and the crossbar during a test. FakeLink makes itself the
 * current link for as long as it lives, answers the panels' questions from public fields that a
 * test can set beforehand, and keeps their requests in other public fields for the test to check.
 * Renderers and listeners are counted in and out, so anything left over after a view is gone shows
 * up there. Panel settings are not faked: those calls go on to the App when one exists.
 */
#pragma once
// What the scope panels' tests share: a stand-in for the crossbar and the
// application as the panels see them, recording what they are asked.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Source/UI/App.h"
#include "Source/UI/Scopes/ScopeLink.h"
#include "analysis/scopes/VideoScopeRenderBase.h"
#include "picture/Bitmap.h"

namespace kelvra::ui::scopetest {

using qd::bitmap::FourCC;

// Packs the first character into the lowest byte, so "YUY2" becomes 0x32595559. The string must
// have at least four characters; the unsigned cast keeps a character above 127 from spreading its
// sign over the other bytes.
inline std::uint32_t Code(const char* fourcc) {
  std::uint32_t code = 0;
  for (int i = 3; i >= 0; --i) code = code << 8 | static_cast<unsigned char>(fourcc[i]);
  return code;
}

// The crossbar and the application as the view sees them, recorded.
class FakeLink : public ScopeLink {
 public:
  FakeLink() { SetForTesting(this); }
  ~FakeLink() override { SetForTesting(nullptr); }

  // The reference taken here keeps each pointer in `registered` valid until the matching removal
  // gives it back.
  void AddScopeRenderer(qd::ctrl::VideoScopeRenderBase* renderer, qd::ctrl::ScopeOutput*) override {
    renderer->AddRef();
    registered.push_back(renderer);
  }
  void RemoveScopeRenderer(qd::ctrl::VideoScopeRenderBase* renderer, qd::ctrl::ScopeOutput*) override {
    // ASSERT_NE returns from the method on failure, so an unknown renderer is neither erased nor
    // released.
    auto it = std::find(registered.begin(), registered.end(), renderer);
    ASSERT_NE(it, registered.end()) << "removed a renderer never added";
    registered.erase(it);
    renderer->Release();
  }
  std::uint32_t GetDisplayFourCC() override { return fourcc; }
  bool GetVideoFormat(float format[3]) override {
    // The array is filled in any case; a test that sets `height` to 0 makes the call report that
    // there is no format.
    format[0] = 1920, format[1] = height, format[2] = 16.0f / 9;
    return height > 0;
  }
  void RefreshPausedFrame() override { ++refreshes; }
  void AddUIListener(mezzanine::Crossbar::CrossbarUIListener*) override { ++listeners; }
  void RemoveUIListener(mezzanine::Crossbar::CrossbarUIListener*) override { --listeners; }
  void LogUsageEvent(const char* category, const char* action, const char* label) override {
    events.push_back(std::string(category) + " / " + action + " / " + label);
  }
  // Hands out sets as the application does, and follows the open panels.
  qd::property::IPropertySet* TakePanelSettings(Kind kind) override {
    App* app = App::Get();
    if (app == nullptr) return nullptr;
    if (kind == Kind::kHistogram) return app->NextHistogramPanelSettings();
    if (kind == Kind::kWaveformMonitor) return app->NextWaveformPanelSettings();
    return app->GetVectorScopePanelSettings();
  }
  // A vectorscope set matches neither branch, so giving it back does nothing.
  void GivePanelSettingsBack(Kind kind, qd::property::IPropertySet* settings) override {
    App* app = App::Get();
    if (app == nullptr) return;
    if (kind == Kind::kHistogram) app->ReleaseHistogramPanelSettings(settings);
    if (kind == Kind::kWaveformMonitor) app->ReleaseWaveformPanelSettings(settings);
  }
  void PanelOpened(Kind, yulworkspace::workspace::TabPanel* panel) override { open.push_back(panel); }
  // Removes every entry for the panel, and does nothing if it was never recorded as open.
  void PanelClosed(Kind, yulworkspace::workspace::TabPanel* panel) override { std::erase(open, panel); }

  std::vector<qd::ctrl::VideoScopeRenderBase*> registered;
  std::uint32_t fourcc = FourCC("YUY2");
  float height = 1080;
  int refreshes = 0;
  int listeners = 0;
  std::vector<std::string> events;
  std::vector<yulworkspace::workspace::TabPanel*> open;
};

}  // namespace kelvra::ui::scopetest
