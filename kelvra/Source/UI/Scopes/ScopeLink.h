#pragma once

#include <cstdint>

#include "mezzanine/crossbar/Crossbar.h"

namespace qd::ctrl {
class ScopeOutput;
class VideoScopeRenderBase;
}  // namespace qd::ctrl

namespace kelvra::mezzanine {
class ScopeWindow;
}

namespace qd::property {
class IPropertySet;
}

namespace yulworkspace::workspace {
class TabPanel;
}

namespace kelvra::ui {

// What the scope panels ask of the crossbar and of the application object:
// one narrow door, so the panels stay the same while the crossbar grows and
// tests can stand in for both. The program's link forwards to the real
// ones. UI thread.
class ScopeLink {
 public:
  virtual ~ScopeLink() = default;

  // ---- the crossbar ----
  // Registers the renderer with the analyzers of the video sources and
  // connects its pictures to the window; the crossbar holds a reference
  // until RemoveScopeRenderer.
  virtual void AddScopeRenderer(qd::ctrl::VideoScopeRenderBase* renderer, qd::ctrl::ScopeOutput* window) = 0;
  virtual void RemoveScopeRenderer(qd::ctrl::VideoScopeRenderBase* renderer,
                                   qd::ctrl::ScopeOutput* window) = 0;
  // The four-character code of the frames the monitor shows ("YUY2" when
  // neither the live device nor the player is the source).
  virtual std::uint32_t GetDisplayFourCC() = 0;
  // Width, height and display aspect of the active source; false when
  // there is none.
  virtual bool GetVideoFormat(float format[3]) = 0;
  // A paused clip delivers its frame again.
  virtual void RefreshPausedFrame() = 0;
  virtual void AddUIListener(mezzanine::Crossbar::CrossbarUIListener* listener) = 0;
  virtual void RemoveUIListener(mezzanine::Crossbar::CrossbarUIListener* listener) = 0;

  // ---- the application ----
  // A usage event (numbers 0 and 0).
  virtual void LogUsageEvent(const char* category, const char* action, const char* label) = 0;
  // The settings set of a new panel of a kind, held by the preferences
  // (null when there are none), and its return when the panel closes.
  enum class Kind { kHistogram, kVectorscope, kWaveformMonitor };
  virtual qd::property::IPropertySet* TakePanelSettings(Kind kind) = 0;
  virtual void GivePanelSettingsBack(Kind kind, qd::property::IPropertySet* settings) = 0;
  // The open Histogram and Waveform Monitor panels (their Window-menu
  // items).
  virtual void PanelOpened(Kind kind, yulworkspace::workspace::TabPanel* panel) = 0;
  virtual void PanelClosed(Kind kind, yulworkspace::workspace::TabPanel* panel) = 0;

  // The process's link: the one set for tests, else the program's.
  static ScopeLink& Get();
  // Null gives the program's link back.
  static void SetForTesting(ScopeLink* link);
};

}  // namespace kelvra::ui
