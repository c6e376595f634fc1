/*
 * Builds the panel from an XML layout and stacks the marker list above the collapsible preset
 * section. The constructor loads the layout, attaches its root, then finds the parts by node name
 * and lets each build its controls. From then on a change of panel size and the opening or closing
 * of the section both end in one layout routine, which computes the positions itself. Column state
 * is passed straight to the list. If the layout cannot be loaded or built, the part pointers stay
 * null, so the methods test them before use.
 */
#include "Source/UI/CommentMarkers/CommentMarker_TabPanel.h"

#include <algorithm>

#include "Source/UI/App.h"
#include "Source/UI/LayoutNodes.h"
#include "model/Localize.h"
#include "yului/ui/CheckedNodeCast.h"
#include "yului/ui/Theme.h"

namespace kelvra::ui {

namespace {}  // namespace

yulworkspace::workspace::TabPanel* CommentMarker_TabCreator::CreateTabPanel(
    yulworkspace::workspace::Workspace* workspace, yulworkspace::workspace::Frame* frame) {
  return new CommentMarker_TabPanel(workspace, frame, Localize("$$$/Tabname/CommentMarkers=Comment Markers"));
}

CommentMarker_TabPanel::CommentMarker_TabPanel(yulworkspace::workspace::Workspace* workspace,
                                               yulworkspace::workspace::Frame* frame, std::u16string title,
                                               EventHandler handler)
    : TabPanel(workspace, frame, true, kTabType, std::move(title), std::move(handler), true) {
  yului::utility::ResourceManager* resources = GetLayoutResources();
  std::vector<std::uint8_t> bytes;
  if (!resources->LoadResource("CommentMarkerPanel", "xml", bytes)) return;
  yului::ui::UI_NodeBuilder builder(bytes, "CommentMarkerPanel");
  // The builder fills nodes_ with the named nodes, which InitSections searches afterwards. The two
  // classes made here belong to this program and not to the UI library, so the callback has to
  // construct them.
  root_ = builder.Build(UI_GetDrawSupplier(), &nodes_,
                        [](const std::u16string& className) -> yului::ui::UI_NodeP {
                          if (className == u"PellnoteViewDCC") return new PellnoteView;
                          if (className == u"CommentMarkerListViewDCC") return new CommentMarkerListView;
                          return nullptr;
                        });
  if (!root_) return;
  // The panel places the layout itself: the base's resize rules would grow
  // it a second time at every change of the panel's size.
  root_->SetConstraints(0);
  ChildPushBack(root_);
  root_->UI_Show(true);
  InitSections();
  LayoutSections(UI_GetLocalRectF());
  if (App* app = App::Get())
    app->LogUsageEvent("CommentMarker", "Comment Marker Panel", "Comment Marker Panel Opened", 0, 0);
}

CommentMarker_TabPanel::~CommentMarker_TabPanel() {
  if (App* app = App::Get())
    app->LogUsageEvent("CommentMarker", "Comment Marker Panel", "Comment Marker Panel Closed", 0, 0);
  // The references to single parts are dropped before the root that contains them, and the name
  // map goes last.
  presets_.reset();
  section_.reset();
  list_.reset();
  root_.reset();
  nodes_.clear();
}

void CommentMarker_TabPanel::InitSections() {
  if (!root_) return;
  list_ = FindLayoutNode<CommentMarkerListView>(nodes_, "ID_VIEW_COMMENT_MARKER_LIST");
  if (list_) {
    // Possible only now: the list node has to exist in the finished layout before its controls can
    // be built.
    list_->BuildControls();
    list_->UI_Show(true);
  }
  section_ = FindLayoutNode<yului::controls::UI_SectionView>(nodes_, "ID_SECTIONVIEW_PELLNOTES");
  if (section_) {
    presets_ = FindLayoutNode<PellnoteView>(nodes_, "ID_VIEW_PELLNOTE");
    if (presets_) {
      presets_->BuildControls();
      presets_->UI_Show(true);
    }
    section_->AddOpenedStateChangedCallback(
        [this](yului::controls::UI_SectionView&) { OnSectionOpenedChanged(); });
    // Taken while the section still has its height from the layout. LayoutSections sets a closed
    // section to 18, so reading it later could lose the open height.
    openSectionHeight_ = section_->UI_GetLocalRectF(true).height;
    section_->UI_Show(true);
  }
  UI_SizeChanged(UI_GetLocalRectF());
}

void CommentMarker_TabPanel::UI_Draw(yului::drawbot::DrawContext& context) {
  UI_DispatchDrawFromRoot(context, yului::ui::GetColor(277));
}

void CommentMarker_TabPanel::UI_SizeChanged(const yului::ui::RectF& r) {
  if (root_) root_->UI_SetLocalRectF(r);
  TabPanel::UI_SizeChanged(r);
  // The list, the section and the preset rows are placed here rather than
  // by the layout's resize rules, which lose the sizes once the panel has
  // been narrower than they are.
  LayoutSections(r);
}

void CommentMarker_TabPanel::LayoutSections(const yului::ui::RectF& r) {
  if (!list_ || !section_) return;
  // Both keep the layout's margin of 5 on either side.
  const float left = 5, width = std::max(0.f, r.width - 10);
  // With a panel 500 high at y 0 and an open height of 240, the section starts at 500 - 240 - 5 =
  // 255 and the list runs from 5 to 250, which leaves a gap of 5. At a height of 300 the sum gives
  // 55, so the lower bound of 100 applies and the list keeps its 90.
  if (section_->GetOpened()) {
    // An open section never starts above 100, so the list keeps 90.
    const float top = std::max(r.y + r.height - openSectionHeight_ - 5, 100.f);
    section_->UI_SetLocalRectF({left, top, width, openSectionHeight_});
    list_->UI_SetLocalRectF({left, 5, width, top - 10});
  } else {
    // Closed, only a strip of 18 remains. In a panel 500 high it starts at 477 and ends 5 above
    // the bottom, while the list is 467 high and ends at 472.
    section_->UI_SetLocalRectF({left, r.y + r.height - 23, width, 18});
    list_->UI_SetLocalRectF({left, 5, width, std::max(0.f, r.height - 33)});
  }
  if (presets_) {
    // Read after the section has been placed above, because the content rectangle belongs to its
    // new position. The height comes from the open height even while the section is closed, so the
    // preset rows are not squeezed into the strip.
    const yului::ui::RectF content = section_->GetContentRect();
    presets_->UI_SetLocalRectF({0, content.y, width, openSectionHeight_ - section_->GetHeaderHeight()});
  }
}

void CommentMarker_TabPanel::OnSectionOpenedChanged() {
  // The panel's own size has not changed here, so no size event would move the list; the layout is
  // run by hand and then repainted.
  LayoutSections(UI_GetLocalRectF());
  UI_Invalidate();
}

void CommentMarker_TabPanel::DoGetSnapSizes(std::vector<yului::ui::PointF>& sizes) {
  sizes.push_back({320, 500});
}

void CommentMarker_TabPanel::DoSaveStateData(yulcore::proplist::PropList* state) {
  if (list_) list_->SaveStateData(state);
}

void CommentMarker_TabPanel::DoLoadStateData(yulcore::proplist::PropList* state) {
  if (list_) list_->LoadStateData(state);
}

}  // namespace kelvra::ui
