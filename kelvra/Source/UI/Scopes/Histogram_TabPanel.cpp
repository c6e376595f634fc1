/*
 * Builds the histogram flavour of the scope panel by handing Scope_TabPanel its kind, names and a
 * five-entry menu table.
 */
#include "Source/UI/Scopes/Histogram_TabPanel.h"

#include "model/Localize.h"

namespace kelvra::ui {

// The first numbers of the entries, 11 to 15, match the range IsHistogram accepts in
// ScopeSettings_SubView.cpp; keep the two in step.
Histogram_TabPanel::Histogram_TabPanel(yulworkspace::workspace::Workspace* workspace,
                                       yulworkspace::workspace::Frame* frame)
    : Scope_TabPanel(workspace, frame, kKindId, Localize(kTabName), Kind::kHistogram, 11, "Histogram Panel",
                     "Histogram",
                     {{11, 35911, "$$$/VideoScope/FlyoutMenu/Scope_Hist_Y=YCbCr: Y"},
                      {12, 35912, "$$$/VideoScope/FlyoutMenu/Scope_Hist_R=RGB: Red"},
                      {13, 35913, "$$$/VideoScope/FlyoutMenu/Scope_Hist_G=RGB: Green"},
                      {14, 35914, "$$$/VideoScope/FlyoutMenu/Scope_Hist_B=RGB: Blue"},
                      {15, 35915, "$$$/VideoScope/FlyoutMenu/Scope_Hist_RGBParade=RGB: Parade"}}) {}

}  // namespace kelvra::ui
