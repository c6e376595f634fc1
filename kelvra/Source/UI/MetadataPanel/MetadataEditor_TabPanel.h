#pragma once
// The Metadata panel: the quick-find box over a "File" section holding the
// metadata view of the clips selected in the Project panel, one provider
// per clip (several clips: only those that can be edited). The section's
// header says what is selected and what keeps it from being edited. The
// view's opened sections, included paths and label width are kept in the
// "MetadataPanel" preferences. UI thread only.

#include <boost/intrusive_ptr.hpp>
#include <memory>
#include <vector>

#include "Source/UI/CAppPropsManager.h"
#include "Source/UI/ClipUIListener.h"
#include "Source/UI/MetadataPanel/MetadataSearch_View.h"
#include "framework/property/IPropertySet.h"
#include "framework/property/Property.h"
#include "yulmetadata/AggregateProvider.h"
#include "yulmetadataui/MetadataSectionView.h"
#include "yulmetadataui/MetadataView.h"
#include "yulworkspace/workspace/TabCreator.h"
#include "yulworkspace/workspace/TabPanel.h"

namespace kelvra::ui {

class MetadataEditor_TabPanel : public yulworkspace::workspace::TabPanel,
                                public kelvra::appProps::CAppPropsManager,
                                public qd::property::PropertyNotification,
                                private ClipUIListener {
 public:
  static constexpr const char* kTabType = "Kelvra_MetadataEditor";
  static constexpr std::uint32_t kDisplayCommand = 35820;
  // OpenedSchemas entries of this many units or more are no namespace of
  // ours: they are skipped.
  static constexpr std::size_t kMaxSchemaEntry = 255;

  MetadataEditor_TabPanel(yulworkspace::workspace::Workspace* workspace,
                          yulworkspace::workspace::Frame* frame, std::u16string label,
                          EventHandler handler = {});
  ~MetadataEditor_TabPanel() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::MetadataEditor_TabPanel"; }

  bool UI_SupportsDrawbot() const override { return true; }
  void UI_Draw(yului::drawbot::DrawContext& context) override;
  bool UI_DoCursor(yului::ui::PointF) override { return false; }
  void UI_SizeChanged(const yului::ui::RectF& localRect) override;
  void PopulateFlyoutMenu(yului::utility::OS_Menu& menu) override;
  bool DoFlyoutMenuCommand(std::uint32_t command) override;
  void DoGetSnapSizes(std::vector<yului::ui::PointF>& sizes) override;

  void OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom, std::int32_t index,
                         std::uint32_t cookie) override;

  yulmetadataui::MetadataView* GetMetadataView() const { return view_.get(); }
  yulmetadataui::MetadataSectionView* GetSectionView() const { return section_.get(); }
  MetadataSearch_View* GetQuickFind() const { return quickFind_.get(); }
  const std::shared_ptr<yulmetadata::AggregateProvider>& GetAggregate() const { return aggregate_; }
  bool IsSomeNotEditable() const { return someNotEditable_; }

 private:
  void SelectionChanged(App*, std::vector<CClipInfoPtr> clips) override;
  void BuildMetadataView();
  void RefreshProviders();
  bool NotFullyEditable(const CClipInfo& clip) const;
  void UpdateStatusText();
  void LoadViewState();
  void SaveViewState();
  void ShowMetadataDisplayDialog();

  qd::property::IPropertySet* application_ = nullptr;
  qd::property::IPropertySet* group_ = nullptr;
  qd::property::Property<std::uint32_t, qd::property::kTypeUInt32> RevisionRights;
  qd::property::Property<std::uint32_t, qd::property::kTypeUInt32> InjectMetadata;
  qd::property::WideStringMember MetadataSearchText;
  std::u16string rapidFind_;
  qd::property::StringMember IncludedLeafPaths;
  qd::property::Property<float, qd::property::kTypeFloat32> LableWidth;
  std::vector<CClipInfoPtr> selection_;
  boost::intrusive_ptr<MetadataSearch_View> quickFind_;
  yului::ui::UI_NodeP root_;
  boost::intrusive_ptr<yulmetadataui::MetadataSectionView> section_;
  boost::intrusive_ptr<yulmetadataui::MetadataView> view_;
  std::shared_ptr<yulmetadata::AggregateProvider> aggregate_;
  bool someNotEditable_ = false;
};

class MetadataEditor_TabCreator : public yulworkspace::workspace::TabCreator {
 public:
  MetadataEditor_TabCreator() : TabCreator(MetadataEditor_TabPanel::kTabType) {}
  yulworkspace::workspace::TabPanel* CreateTabPanel(yulworkspace::workspace::Workspace* workspace,
                                                    yulworkspace::workspace::Frame* frame) override;
};

}  // namespace kelvra::ui
