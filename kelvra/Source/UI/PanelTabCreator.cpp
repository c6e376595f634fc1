/*
 * Holds the table of dockable panel kinds and the tab creator that turns a table entry into a
 * panel. PanelKinds gives each type key a display name and a factory, and a PanelTabCreator built
 * with such a key and factory runs it when the workspace asks for the tab. Some factories
 * construct the panel class directly, others hand the request to that panel's own tab creator.
 */
#include "Source/UI/PanelTabCreator.h"

#include "Source/UI/Aimwell/Aimwell_TabPanel.h"
#include "Source/UI/CommentMarkers/CommentMarker_TabPanel.h"
#include "Source/UI/FieldMonitor/FieldMonitor_TabPanel.h"
#include "Source/UI/LevelMeters/LevelMeters_TabCreator.h"
#include "Source/UI/MediaBrowser/MediaBrowserTabPanel.h"
#include "Source/UI/MetadataPanel/MetadataEditor_TabPanel.h"
#include "Source/UI/PlaceholderPanel.h"
#include "Source/UI/ProjectPanel/ClipList_TabPanel.h"
#include "Source/UI/Scopes/Histogram_TabPanel.h"
#include "Source/UI/Scopes/VectorScope_TabPanel.h"
#include "Source/UI/Scopes/WaveformMonitor_TabPanel.h"
#include "model/Localize.h"

namespace kelvra::ui {

namespace {

// Fits panel classes whose constructor takes just workspace and frame. The lambda captures
// nothing, so the Factory made from it can be copied freely and called any number of times, giving
// a new panel each time.
template <class Panel>
PanelTabCreator::Factory Make() {
  // The panel is returned as a plain pointer, so whoever calls the factory takes charge of it.
  return [](yulworkspace::workspace::Workspace* workspace, yulworkspace::workspace::Frame* frame) {
    return new Panel(workspace, frame);
  };
}

}  // namespace

PanelTabCreator::PanelTabCreator(std::string tabType, Factory factory)
    : TabCreator(std::move(tabType)), factory_(std::move(factory)) {}

yulworkspace::workspace::TabPanel* PanelTabCreator::CreateTabPanel(
    yulworkspace::workspace::Workspace* workspace, yulworkspace::workspace::Frame* frame) {
  // Calling an empty std::function would throw std::bad_function_call, so a creator without a
  // factory answers null and its caller has to expect that.
  return factory_ ? factory_(workspace, frame) : nullptr;
}

const std::vector<PanelKind>& PanelKinds() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // and every caller sees the same entries.
  static const std::vector<PanelKind> kinds = {
      {"Kelvra_FieldMonitor", "$$$/Application/Panels/FieldMonitor=Field Monitor",
       [](yulworkspace::workspace::Workspace* workspace, yulworkspace::workspace::Frame* frame) {
         // The creator is a temporary that is gone once this statement ends, so the panel must not
         // keep a pointer to it.
         return yulworkspace::workspace::FieldMonitor_TabCreator().CreateTabPanel(workspace, frame);
       }},
      {"Kelvra_VectorScope", "$$$/Application/Panels/VectorScope=Vectorscope", Make<VectorScope_TabPanel>()},
      {"Kelvra_WaveformMonitor", "$$$/Application/Panels/WaveformMonitor=Waveform Monitor",
       Make<WaveformMonitor_TabPanel>()},
      {"Kelvra_Histogram", "$$$/Application/Panels/Histogram=Histogram", Make<Histogram_TabPanel>()},
      {"Kelvra_MetadataEditor", "$$$/Application/Panels/MetadataEditor=Metadata",
       [](yulworkspace::workspace::Workspace* workspace, yulworkspace::workspace::Frame* frame) {
         return MetadataEditor_TabCreator().CreateTabPanel(workspace, frame);
       }},
      {"Kelvra_ClipList", "$$$/Application/Panels/ClipList=Project", Make<ClipList_TabPanel>()},
      {"Kelvra_LevelMeters", "$$$/Application/Panels/LevelMeters=Audio Meters",
       [](yulworkspace::workspace::Workspace* workspace, yulworkspace::workspace::Frame* frame) {
         return LevelMeters_TabCreator().CreateTabPanel(workspace, frame);
       }},
      {"Kelvra_Aimwell", "$$$/Application/Panels/Aimwell=Camera Setup Assistant", Make<Aimwell_TabPanel>()},
      {"Kelvra_MediaBrowser", "$$$/Application/Panels/MediaBrowser=Media Browser",
       [](yulworkspace::workspace::Workspace* workspace, yulworkspace::workspace::Frame* frame) {
         return MediaBrowserTabCreator().CreateTabPanel(workspace, frame);
       }},
      {"Kelvra_CommentMarker", "$$$/Application/Panels/CommentMarker=Comment Markers",
       [](yulworkspace::workspace::Workspace* workspace, yulworkspace::workspace::Frame* frame) {
         return CommentMarker_TabCreator().CreateTabPanel(workspace, frame);
       }},
  };
  return kinds;
}

}  // namespace kelvra::ui
