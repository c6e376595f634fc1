#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Source/UI/CommandIds.h"
#include "Source/UI/MediaBrowser/MediaBrowserView.h"
#include "Source/UI/ProjectUIListener.h"
#include "yului/controls/UI_ControlChangedMessage.h"
#include "yului/controls/UI_PictureSupplyMessage.h"
#include "yulworkspace/workspace/TabCreator.h"
#include "yulworkspace/workspace/TabPanel.h"
#include "zul/uisupport/CommandAttachment.h"

namespace kelvra::ui {

// The Media Browser panel: the folder tree and content list of a
// MediaBrowser::MediaBrowserView, the last selected folder and the "Hide
// Media in Project" box kept in the preferences, the project's media files
// followed for that box, and the two import commands, enabled while
// supported media are selected. UI thread.
class MediaBrowserTabPanel : public yulworkspace::workspace::TabPanel,
                             public zul::uisupport::CommandAttachment,
                             public ProjectUIListener {
 public:
  static constexpr const char* kKindId = "Kelvra_MediaBrowser";
  static constexpr std::uint32_t kImportContentCommand = kelvra::command::kProjectImportContent;
  static constexpr std::uint32_t kBasicImportCommand = kelvra::command::kProjectBasicImport;

  MediaBrowserTabPanel(yulworkspace::workspace::Workspace* workspace, yulworkspace::workspace::Frame* frame,
                       std::u16string displayName);
  ~MediaBrowserTabPanel() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::MediaBrowserTabPanel"; }

  void UI_SizeChanged(const yului::ui::RectF& localRect) override;
  void DoSaveStateData(yulcore::proplist::PropList* state) override;
  void DoLoadStateData(yulcore::proplist::PropList* state) override;

  // The arrow keys' commands while one of the browser's trees has the
  // keyboard focus move in that tree (the program's key map gives Up and
  // Down to Previous and Next Clip, Left and Right to Previous and Next
  // Frame, ahead of the focused control).
  bool DoTabCommand(std::int32_t command) override;
  bool DoCommand(zul::uisupport::CommandID command) override;
  bool DoCommandEnablement(zul::uisupport::CommandID command, bool& enabled, bool& checked,
                           std::u16string& text) override;

  MediaBrowser::MediaBrowserView* GetView() const { return view_.get(); }
  // How many selected rows are supported media, counted up to 2.
  std::uint8_t GetSelectedMediaCount() const { return selectedMediaCount_; }
  // The selected rows the media bin supports, for an import.
  std::vector<std::u16string> GetSelectedMediaFiles() const;
  // The list's row menu: the two imports, enabled while supported media are
  // selected (a press on no row has cleared the selection by now). The
  // chosen entry runs as the panel's command.
  bool OnRowContextMenu(yului::controls::UI_MultiColumnTreeRow* row, yului::ui::PointF point);
  // Command 39501: the selected media matched to the project's timestamped
  // placeholders, after the checks and the Auto-Match options dialog.
  void ImportByAutoMatch();
  // Command 39505: the selected media as new items after the last row.
  void ImportAsNewItems();
  // A double-clicked row of the list: a media file plays in the Field
  // Monitor as the preview clip, outside the project.
  void OnItemDoubleClicked(const std::string& path);
  void PreviewFile(const std::u16string& path);

  // The list's import button: a click imports by Auto-Match, and its
  // pictures follow its pressed look and the icon type.
  void OnImportButtonChanged(const yului::controls::UI_ControlChangedMessage& message);
  void SupplyImportButtonImage(yului::controls::UI_PictureSupplyMessage& message);
  static std::string ImportButtonImageName(std::uint32_t stateFlags, int iconType);
  // The "Hide Media in Project" box changed: kept in the preferences, and
  // the folder listed again.
  void OnProjectFilterChanged(const yului::controls::UI_ControlChangedMessage& message);
  void ProjectMediaFiles(App* app, std::vector<yulcore::filesupport::File> files) override;

 private:
  void OnDirectorySelected(const std::string& path, bool selected);
  void OnListSelectionChanged();

  boost::intrusive_ptr<MediaBrowser::MediaBrowserView> view_;
  std::uint8_t selectedMediaCount_ = 0;
};

// Registers the panel with the workspace under "Kelvra_MediaBrowser".
class MediaBrowserTabCreator : public yulworkspace::workspace::TabCreator {
 public:
  MediaBrowserTabCreator() : TabCreator(MediaBrowserTabPanel::kKindId) {}
  yulworkspace::workspace::TabPanel* CreateTabPanel(yulworkspace::workspace::Workspace* workspace,
                                                    yulworkspace::workspace::Frame* frame) override;
};

}  // namespace kelvra::ui
