#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/ThreadedQueueRequest.h"
#include "KWBMessaging/Station.h"
#include "Source/UI/MediaBrowser/MediaBrowserCommon.h"
#include "Source/UI/MediaBrowser/MediaBrowserMultiColumnTree.h"
#include "browsefeed/Messages.h"
#include "browsefeed/Picture.h"
#include "yulcore/filesupport/File.h"
#include "yulcore/proplist/PropList.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_PictureButton.h"
#include "yului/controls/UI_Popup.h"
#include "yului/controls/UI_StaticText.h"

namespace MediaBrowser {

// One column of a provider's saved layout: shown columns in display order,
// then the provider's other fields, not shown.
struct ColumnState {
  std::string fieldID;
  std::u16string label;
  float width = 170;
  bool selected = false;
};

struct ProviderColumnState {
  std::string providerID;
  std::string providerName;
  std::vector<ColumnState> columns;
};

// The content list: the items of the folder the tree selected, as the
// folder's provider lists them, one column per field of the provider's
// default field list. Double-clicks post MediaBrowserDirectoryDoubleClicked
// (a folder) or MediaBrowserItemDoubleClicked (anything else) on the view's
// station. UI thread.
class MediaBrowserListView : public MediaBrowserMultiColumnTree, public KWB::Listener {
 public:
  using ProviderChosenFunction = std::function<void(const std::string& providerID)>;
  using SelectionFunction = std::function<void()>;

  explicit MediaBrowserListView(DirectoryProviderList* inDirectoryProviderList);
  ~MediaBrowserListView() override;
  const char* UI_GetClassName() const override { return "MediaBrowser::MediaBrowserListView"; }

  void Build();
  KWB::ImmutableString GetStation() const { return station_; }

  // Shows the folder: with `active` false the list only forgets what it
  // showed; `force` asks again for the folder already shown.
  void ShowPath(const std::string& path, bool active, bool force);
  std::string GetCurrentPath() const { return path_; }
  // Records the provider for the current folder and lists it again: the
  // best one offered for it forgets the folder's entry, another one is
  // kept as its choice; one that cannot show the folder changes nothing.
  void SelectProvider(const std::string& providerID);
  std::string GetProviderID() const { return providerID_; }

  // The "View as:" popup: one entry per provider a user may choose, by
  // display name; the current provider's entry chosen, the entries of
  // providers that cannot show the folder disabled, and the whole popup
  // disabled while no folder is shown.
  yului::controls::UI_Popup* GetProviderPopup() const { return popup_.get(); }
  yului::controls::UI_StaticText* GetProviderLabel() const { return label_.get(); }
  // "Reading...", shown while a folder has listed nothing 1.5 seconds after
  // it was asked for, for at most 300 seconds.
  yului::controls::UI_StaticText* GetReadingText() const { return reading_.get(); }
  void UI_SizeChanged(const yului::ui::RectF& localRect) override;
  void UI_DoTimerNotify(std::uint32_t id) override;

  // Drags the selected rows' files and folders out of the list (to the
  // Project panel, or to another program), the first row's thumbnail under
  // the pointer. Rows without a path drag nothing.
  virtual bool BeginDragOfSelection();

  // The paths of the selected rows, in the list's order.
  std::vector<std::string> GetSelectedFiles() const;
  // The path of a row of the list, its provider's key, and its thumbnail
  // (null until the provider sends one).
  static std::string RowPathOf(const yului::controls::UI_MultiColumnTreeRow& row);
  static std::string RowKeyOf(const yului::controls::UI_MultiColumnTreeRow& row);
  static const QBF::Picture* GetThumbnail(const yului::controls::UI_MultiColumnTreeRow& row);

  void SetProviderChosenCallback(ProviderChosenFunction f) { providerChosen_ = std::move(f); }
  void SetRowsSelectionChangedCallback(SelectionFunction f) { rowsSelectionChanged_ = std::move(f); }
  // Extensions shown (upper case, no dot), besides folders and project
  // files; an empty set shows everything.
  void SetImportableExtensions(std::set<std::u16string> extensions) { extensions_ = std::move(extensions); }

  // The import button and the "Hide Media in Project" box above the
  // header, for the panel to give their pictures and actions; with false
  // nothing is made. The button is disabled while no row is selected.
  void CreateImportControls(bool create);
  yului::controls::UI_PictureButton* GetImportButton() const { return importButton_.get(); }
  yului::controls::UI_Checkbox* GetProjectFilterBox() const { return projectFilter_.get(); }
  // The media files of the open project, and the folder listed again. While
  // the box is checked, items at one of these paths (exactly) are not
  // listed; folders, and cards or projects shown as folders, always are.
  void SetProjectMediaFiles(const std::vector<yulcore::filesupport::File>& files);
  bool IsHiddenAsInProject(const std::string& path) const;

  // The fields of the columns, in the order the user arranged them.
  std::vector<std::string> GetVisibleColumnFields() const;
  // Column layouts per provider, kept in and read back from the panel's
  // workspace state ("MBLV_ColumnProps").
  virtual void SaveState(yulcore::proplist::PropList* state);
  virtual void RestoreState(const yulcore::proplist::PropList* state);
  std::vector<ProviderColumnState> CollectColumnState();
  void ApplyColumnState(const std::vector<ProviderColumnState>& entries);

  bool IsWaiting() const { return static_cast<bool>(request_); }
  // Thumbnails asked for the folder shown and not answered yet.
  std::size_t AwaitedThumbnails() const { return thumbnailsAwaited_.size(); }
  std::size_t RequestCount() const { return requestCount_; }

  void HandleMessage(const KWB::ImmutableString& station, const KWB::Message& message) override;

 private:
  class ItemRow;
  void Fill(const QBF::ProviderContent& content);
  // The path of an item the filters show (the row's own, or `joined`), or
  // null.
  const std::string* ShownPath(const std::string& key, const QBF::ContentRow& row, bool filter,
                               std::string& joined) const;
  // Whether the content lists, of what the filters show, exactly the rows
  // listed, by key and path.
  bool ListsSame(const QBF::ProviderContent& content, bool filter) const;
  // Keeps the rows of items still listed, removes the others' and adds rows
  // for new items, asking for their thumbnails.
  void Merge(const QBF::ProviderContent& content, bool filter, QBF::ProviderWrapper* provider);
  void HandleThumbnail(const QBF::GetThumbnailMessage& answer);
  // A cell's text; in the first column after the row's thumbnail, or
  // where the last drawn thumbnail ended, so that the texts line up.
  bool DrawCell(yului::drawbot::DrawContext& context, yului::controls::UI_MultiColumnTreeRow& row,
                std::uint32_t column, const yului::ui::RectF& cell);
  void ClearRows();
  using ColumnLayout = std::vector<std::pair<std::string, float>>;
  void RebuildColumns(const QBF::ProviderWrapper& provider);
  void RememberColumnLayout();
  ColumnLayout GetColumnLayoutFor(const QBF::ProviderWrapper& provider) const;
  bool IsShown(const std::string& path) const;
  void UpdateProviderPopup();
  void OnProviderPopupChanged();
  void StartReadingIndicator();
  void StopReadingIndicator();

  DirectoryProviderList* providers_;
  KWB::ImmutableString station_;
  std::string path_;
  // The folder whose content the rows show.
  std::string displayed_;
  // One entry a row, in key order as the content lists them: a refresh
  // walks the content and these side by side, touching no row it keeps.
  struct ListedRow {
    std::string key;
    std::string path;
    ItemRow* row;
  };
  std::vector<ListedRow> listed_;
  std::vector<KWB::InterfaceRef<KWB::IThreadedQueueRequest>> thumbnailRequests_;
  std::set<std::string> thumbnailsAwaited_;
  std::string providerID_;
  // Field name to the tree's column id, for the columns shown.
  std::map<std::string, std::uint32_t> columnMap_;
  // Provider id to the columns the user left it with (field, width).
  std::map<std::string, ColumnLayout> savedLayouts_;
  KWB::InterfaceRef<KWB::IThreadedQueueRequest> request_;
  std::size_t requestCount_ = 0;
  std::set<std::u16string> extensions_;
  ProviderChosenFunction providerChosen_;
  SelectionFunction rowsSelectionChanged_;
  boost::intrusive_ptr<yului::controls::UI_StaticText> label_;
  boost::intrusive_ptr<yului::controls::UI_Popup> popup_;
  boost::intrusive_ptr<yului::controls::UI_StaticText> reading_;
  boost::intrusive_ptr<yului::controls::UI_PictureButton> importButton_;
  boost::intrusive_ptr<yului::controls::UI_Checkbox> projectFilter_;
  // The paths of the project's media files, looked up once an item.
  std::unordered_set<std::u16string> projectMedia_;
  // Display name to provider id, the popup's entries in this order.
  std::map<std::u16string, std::string> providerNames_;
  // The providers that can show the current folder, best first.
  std::vector<QBF::ProviderWrapper*> providersForPath_;
  std::uint32_t readingTimer_ = 0;
  std::uint32_t readingHideTimer_ = 0;
};

}  // namespace MediaBrowser
