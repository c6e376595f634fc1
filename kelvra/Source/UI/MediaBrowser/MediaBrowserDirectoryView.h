#pragma once

#include <map>
#include <set>
#include <string>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/ThreadedQueueRequest.h"
#include "KWBMessaging/Station.h"
#include "Source/UI/MediaBrowser/MediaBrowserCommon.h"
#include "Source/UI/MediaBrowser/MediaBrowserMultiColumnTree.h"

namespace MediaBrowser {

// The folder tree: the volumes at the top, each row opening onto the
// folders, cards and project files inside it, asked of their provider when
// the row first opens. Listed folders and the volumes are watched: a change
// lists the folder again (a folder gone leaves with its rows, the selected
// one is kept in view when rows above it come or go), a volume
// mounted or unmounted adds or removes its row. Selecting a row posts
// MediaBrowserDirectoryViewSelectionChanged on the view's station. UI thread.
class MediaBrowserDirectoryView : public MediaBrowserMultiColumnTree, public KWB::Listener {
 public:
  explicit MediaBrowserDirectoryView(DirectoryProviderList* inDirectoryProviderList);
  ~MediaBrowserDirectoryView() override;
  const char* UI_GetClassName() const override { return "MediaBrowser::MediaBrowserDirectoryView"; }

  // Asks for the volume list and starts watching the volumes.
  void Initialize();
  KWB::ImmutableString GetStation() const { return station_; }

  // Opens the rows down to `path` and selects it; a walk that finds no
  // deeper row ends at the deepest folder it reached.
  void SelectPath(const std::string& path);
  // Selects `path` once, after the first answer on which it exists on disk
  // (at once when it does and the volumes are listed).
  void SetPendingDirectory(const std::string& path);
  // Lists the folder's children again, with the provider now recorded for it.
  void RefreshDirectory(const std::string& path);
  std::string GetSelectedPath() const;
  // The row of a listed folder, or null.
  yului::controls::UI_MultiColumnTreeRow* FindRow(const std::string& path) const;
  // The requests still waiting for their answer.
  std::size_t PendingRequests() const { return requests_.size(); }
  // Requests made so far, in all and for one folder.
  std::size_t RequestCount() const { return requestCount_; }
  std::size_t RequestCount(const std::string& path) const {
    auto found = requestsByPath_.find(path);
    return found != requestsByPath_.end() ? found->second : 0;
  }
  // The folders this tree watches.
  const std::set<std::string>& GetMonitoredFolders() const { return monitored_; }
  // The width the tree's one column needs for the names of the rows shown:
  // the widest name with its indent (20 a level, a volume at level 1), plus
  // 2 and 11 to spare. The column follows it after every change of rows,
  // so that a long name deep down can be scrolled to instead of being cut.
  float CalculateColumnWidth() const;

  void HandleMessage(const KWB::ImmutableString& station, const KWB::Message& message) override;

 private:
  class FolderRow;
  void Request(const std::string& path);
  void Fill(const std::string& container, const QBF::ProviderContent& content);
  void UpdateVolumeRows(const QBF::ProviderContent& content);
  // New rows for the content's folders, not yet in the tree.
  std::vector<RowP> MakeRows(const std::string& container, const QBF::ProviderContent& content);
  // Forgets the rows below `row` (and `row` itself with `self`): their
  // paths and watches.
  void Forget(FolderRow& row, bool self);
  void Monitor(const std::string& path);
  void StopMonitoring(const std::string& path);
  void OnDirectoryChanged(const std::string& path);
  void OnSelectionChanged();
  void OnDisclosure(yului::controls::UI_MultiColumnTreeRow& row, bool opened);
  void UpdateColumnWidth();
  void ContinueWalk();
  void CheckPendingDirectory();

  DirectoryProviderList* providers_;
  KWB::ImmutableString station_;
  std::map<std::string, KWB::InterfaceRef<KWB::IThreadedQueueRequest>> requests_;
  std::map<std::string, FolderRow*> rowsByPath_;
  std::set<std::string> monitored_;
  // Folders that changed while their listing was on its way.
  std::set<std::string> stale_;
  // Folders being listed again because they changed on disk, until their
  // last answer is in.
  std::set<std::string> changed_;
  bool volumesMonitored_ = false;
  std::size_t requestCount_ = 0;
  std::map<std::string, std::size_t> requestsByPath_;
  std::string selected_;
  std::string walkTarget_;
  std::string pending_;
  bool pendingTried_ = false;
};

}  // namespace MediaBrowser
