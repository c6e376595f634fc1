#include "Source/UI/Scopes/WaveformMonitor_TabPanel.h"

#include "model/Localize.h"

namespace kelvra::ui {

// The flyout lists the YCbCr types, the two IRE types, then the RGB ones;
// the commands are not in type order.
WaveformMonitor_TabPanel::WaveformMonitor_TabPanel(yulworkspace::workspace::Workspace* workspace,
                                                   yulworkspace::workspace::Frame* frame)
    : Scope_TabPanel(workspace, frame, kKindId, Localize(kTabName), Kind::kWaveformMonitor, 5,
                     "Waveform Monitor Panel", "Waveform Monitor",
                     {{1, 35901, "$$$/VideoScope/FlyoutMenu/Scope_WF_Y=YCbCr: Y"},
                      {2, 35904, "$$$/VideoScope/FlyoutMenu/Scope_WF_U=YCbCr: Cb"},
                      {3, 35905, "$$$/VideoScope/FlyoutMenu/Scope_WF_V=YCbCr: Cr"},
                      {4, 35906, "$$$/VideoScope/FlyoutMenu/Scope_WF_YUVParade=YCbCr: Parade"},
                      {5, 35902, "$$$/VideoScope/FlyoutMenu/Scope_WF_Y_IRE_0=IRE: Y (0 Setup)"},
                      {6, 35903, "$$$/VideoScope/FlyoutMenu/Scope_WF_Y_IRE_75=IRE: Y (7.5 Setup)"},
                      {7, 35907, "$$$/VideoScope/FlyoutMenu/Scope_WF_R=RGB: Red"},
                      {8, 35908, "$$$/VideoScope/FlyoutMenu/Scope_WF_G=RGB: Green"},
                      {9, 35909, "$$$/VideoScope/FlyoutMenu/Scope_WF_B=RGB: Blue"},
                      {10, 35910, "$$$/VideoScope/FlyoutMenu/Scope_WF_RGBParade=RGB: Parade"}}) {}

}  // namespace kelvra::ui
