/*
 * Draws a plain panel that shows its display name, and keeps the application's lists of waveform
 * and histogram panels in step with its own lifetime. The constructor enters the panel and the
 * destructor takes it out, both deciding by the tab type.
 */
#include "Source/UI/PlaceholderPanel.h"

#include "Source/UI/App.h"
#include "yului/drawbot/DrawContext.h"
#include "yului/ui/Theme.h"

namespace kelvra::ui {

PlaceholderPanel::PlaceholderPanel(yulworkspace::workspace::Workspace* workspace,
                                   yulworkspace::workspace::Frame* frame, std::string tabType,
                                   std::u16string name)
    : TabPanel(workspace, frame, true, std::move(tabType), std::move(name)) {
  if (App* app = App::Get()) {
    // The type is read back from the base class because tabType was moved into it above and no
    // longer holds a reliable value.
    if (GetTabType() == "Kelvra_WaveformMonitor") app->AddWaveformMonitorPanel(this);
    if (GetTabType() == "Kelvra_Histogram") app->AddHistogramPanel(this);
  }
}

PlaceholderPanel::~PlaceholderPanel() {
  // The application object may already be gone when the panel dies; then there is no list to
  // leave.
  if (App* app = App::Get()) {
    if (GetTabType() == "Kelvra_WaveformMonitor") app->RemoveWaveformMonitorPanel(this);
    if (GetTabType() == "Kelvra_Histogram") app->RemoveHistogramPanel(this);
  }
}

void PlaceholderPanel::UI_Draw(yului::drawbot::DrawContext& context) {
  yului::ui::RectF r = UI_GetLocalRectF(false);
  context.FillRect(r, yului::ui::GetColor(277));
  // Without a supplier no font can be made: the background is still filled and the children still
  // drawn, only the name is left out.
  if (yului::drawbot::SupplierInterface* supplier = context.GetSupplier())
    context.DrawText(GetDisplayName(), r, supplier->NewFont(u"DejaVu Sans", 13), yului::ui::GetColor(232),
                     yului::drawbot::kAlignCenter);
  UI_DrawChildren(context);
}

}  // namespace kelvra::ui
