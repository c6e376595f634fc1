#pragma once
// The Comment Markers panel: the marker list of the selected clip above the
// collapsible "Pell Notes" section with the nine preset comment rows. The
// list keeps the section below it as the panel grows, shrinks or the
// section opens and closes; the list's columns are the panel's saved
// state. UI thread only.

#include <boost/intrusive_ptr.hpp>
#include <string>
#include <vector>

#include "Source/UI/CommentMarkers/CommentMarkerListView.h"
#include "Source/UI/CommentMarkers/PellnoteView.h"
#include "yului/controls/UI_SectionView.h"
#include "yului/ui/UI_NodeBuilder.h"
#include "yulworkspace/workspace/TabCreator.h"
#include "yulworkspace/workspace/TabPanel.h"

namespace kelvra::ui {

class CommentMarker_TabPanel : public yulworkspace::workspace::TabPanel {
 public:
  static constexpr const char* kTabType = "Kelvra_CommentMarker";

  CommentMarker_TabPanel(yulworkspace::workspace::Workspace* workspace, yulworkspace::workspace::Frame* frame,
                         std::u16string title, EventHandler handler = {});
  ~CommentMarker_TabPanel() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::CommentMarker_TabPanel"; }

  bool UI_SupportsDrawbot() const override { return true; }
  void UI_Draw(yului::drawbot::DrawContext& context) override;
  void UI_SizeChanged(const yului::ui::RectF& localRect) override;
  void DoGetSnapSizes(std::vector<yului::ui::PointF>& sizes) override;
  void DoSaveStateData(yulcore::proplist::PropList* state) override;
  void DoLoadStateData(yulcore::proplist::PropList* state) override;

  CommentMarkerListView* GetMarkerList() const { return list_.get(); }
  yului::controls::UI_SectionView* GetPresetSection() const { return section_.get(); }
  PellnoteView* GetPresetView() const { return presets_.get(); }

 private:
  void InitSections();
  void LayoutSections(const yului::ui::RectF& r);
  void OnSectionOpenedChanged();

  yului::ui::UI_NodeMap nodes_;
  float openSectionHeight_ = 240;
  yului::ui::UI_NodeP root_;
  boost::intrusive_ptr<CommentMarkerListView> list_;
  boost::intrusive_ptr<yului::controls::UI_SectionView> section_;
  boost::intrusive_ptr<PellnoteView> presets_;
};

class CommentMarker_TabCreator : public yulworkspace::workspace::TabCreator {
 public:
  CommentMarker_TabCreator() : TabCreator(CommentMarker_TabPanel::kTabType) {}
  yulworkspace::workspace::TabPanel* CreateTabPanel(yulworkspace::workspace::Workspace* workspace,
                                                    yulworkspace::workspace::Frame* frame) override;
};

}  // namespace kelvra::ui
