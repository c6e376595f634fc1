#pragma once

#include "Source/UI/Scopes/Scope_TabPanel.h"

namespace kelvra::ui {

// The Waveform Monitor panel: the YCbCr, IRE and RGB waveforms.
class WaveformMonitor_TabPanel : public Scope_TabPanel {
 public:
  static constexpr const char* kKindId = "Kelvra_WaveformMonitor";
  static constexpr const char* kTabName = "$$$/Tabname/WaveformMonitor=WaveformMonitor";

  WaveformMonitor_TabPanel(yulworkspace::workspace::Workspace* workspace,
                           yulworkspace::workspace::Frame* frame);
  const char* UI_GetClassName() const override { return "kelvra::ui::WaveformMonitor_TabPanel"; }
};

}  // namespace kelvra::ui
