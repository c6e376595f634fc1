#include "Source/UI/MediaBrowser/MediaBrowserDirectoryView.h"

#include <algorithm>
#include <filesystem>

#include "Source/UI/MediaBrowser/MediaBrowserCellDrawing.h"
#include "Source/UI/MediaBrowser/MediaBrowserMessages.h"
#include "Tapewell/DirectoryChangeMonitor.h"
#include "browsefeed/Messages.h"
#include "browsefeed/Provider.h"
#include "browsefeed/ProviderHost.h"
#include "yulcore/Utf16.h"
#include "yului/controls/UI_ControlView.h"
#include "yului/ui/Theme.h"

namespace MediaBrowser {

using yului::controls::UI_MultiColumnTreeRow;

// A folder of the tree; until it is listed it shows a triangle for the
// children to come.
class MediaBrowserDirectoryView::FolderRow : public UI_MultiColumnTreeRow {
 public:
  explicit FolderRow(std::string path) : path(std::move(path)) {}
  std::string path;
  bool listed = false;
};

namespace {

// True when `target` is `path` or lies inside it.
bool IsAtOrBelow(const std::string& path, const std::string& target) {
  if (target == path) return true;
  if (path == "/") return target.size() > 1 && target[0] == '/';
  return target.size() > path.size() && target.compare(0, path.size(), path) == 0 &&
         target[path.size()] == '/';
}

}  // namespace

MediaBrowserDirectoryView::MediaBrowserDirectoryView(DirectoryProviderList* inDirectoryProviderList)
    : providers_(inDirectoryProviderList), station_(KWB::StationRegistry::RegisterUniqueStation()) {
  KWB::StationUtils::AddListener(station_, this);
  KWB::StationUtils::AddListener(KWB::kStation_DirectoryChange, this);
  SetRowHeight(20);
  SetSortTextFunction(
      [](const UI_MultiColumnTreeRow& row, std::uint32_t column) { return Folded(row.GetCellText(column)); });
  SetSelectionChangedFunction([this] { OnSelectionChanged(); });
  SetDisclosureFunction([this](UI_MultiColumnTreeRow& row, bool opened) { OnDisclosure(row, opened); });
  SetCellDrawFunction([](yului::drawbot::DrawContext& context, UI_MultiColumnTreeRow& row,
                         std::uint32_t column, const yului::ui::RectF& cell) {
    DrawCellText(context, cell, {6, -4}, row.GetCellText(column));
    return true;
  });
}

MediaBrowserDirectoryView::~MediaBrowserDirectoryView() {
  for (const std::string& path : monitored_)
    YW::DirectoryChangeMonitor::StopMonitoringDirectory(yulcore::ToUTF16(path));
  if (volumesMonitored_) YW::DirectoryChangeMonitor::StopMonitoringVolumeChanges();
  KWB::StationUtils::RemoveListener(KWB::kStation_DirectoryChange, this);
  KWB::StationUtils::RemoveListener(station_, this);
  KWB::StationRegistry::DisposeStation(station_);
}

void MediaBrowserDirectoryView::Initialize() {
  // The tree comes with a header of no columns: without its one column
  // the rows would have nowhere to show their names.
  if (GetHeaderRow() == nullptr || GetHeaderRow()->GetCountOfColumns() == 0) {
    auto header = boost::intrusive_ptr<yului::controls::UI_MultiColumnTreeHeaderRow>(
        new yului::controls::UI_MultiColumnTreeHeaderRow);
    const std::uint32_t column = header->AppendColumn(u"");
    header->SetColumnWidth(column, 400);
    header->SetSortColumn(column);
    SetHeaderRow(header);
  }
  Request(QBF::kVolumeListPath);
  if (!volumesMonitored_) {
    YW::DirectoryChangeMonitor::MonitorVolumeChanges();
    volumesMonitored_ = true;
  }
}

void MediaBrowserDirectoryView::Request(const std::string& path) {
  if (requests_.count(path) != 0) return;
  QBF::ProviderWrapper* provider = ChooseProvider(providers_, path);
  if (provider == nullptr) return;
  ++requestCount_;
  ++requestsByPath_[path];
  requests_[path] = provider->RequestContent(path, {QBF::kNameField, QBF::kPathField}, station_);
}

void MediaBrowserDirectoryView::HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) {
  const KWB::MessageID id = message.GetMessageID();
  if (id == YW::DirectoryChangedMessage::ID()) {
    OnDirectoryChanged(yulcore::ToUTF8(static_cast<const YW::DirectoryChangedMessage&>(message).path));
    return;
  }
  if (id == YW::VolumeChangedMessage::ID()) {
    Request(QBF::kVolumeListPath);
    return;
  }
  if (id != QBF::GetContentMessage::ID()) return;
  const auto& answer = static_cast<const QBF::GetContentMessage&>(message);
  if (requests_.erase(answer.container) == 0) return;
  if (answer.result >= 0) Fill(answer.container, answer.content);
  if (stale_.erase(answer.container) != 0) Request(answer.container);
  if (requests_.count(answer.container) == 0) changed_.erase(answer.container);
  CheckPendingDirectory();
}

std::vector<MediaBrowserDirectoryView::RowP> MediaBrowserDirectoryView::MakeRows(
    const std::string& container, const QBF::ProviderContent& content) {
  const bool volumes = container == QBF::kVolumeListPath;
  const std::uint32_t column = GetHeaderRow()->GetColumnAt(0);
  std::vector<RowP> rows;
  for (const auto& [key, fields] : content) {
    const std::string path = RowPath(fields, container, key);
    if (!volumes && !QBF::IsBrowseFolder(path) && !QBF::IsProjectPath(path)) continue;
    if (rowsByPath_.count(path) != 0) continue;
    boost::intrusive_ptr<FolderRow> row(new FolderRow(path));
    auto name = fields.find(QBF::kNameField);
    row->SetCellText(column, name != fields.end() ? FieldText(name->second) : yulcore::ToUTF16(key));
    row->SetHasCustomChild(true);
    rowsByPath_[path] = row.get();
    rows.push_back(row);
  }
  return rows;
}

void MediaBrowserDirectoryView::Fill(const std::string& container, const QBF::ProviderContent& content) {
  if (container == QBF::kVolumeListPath) {
    UpdateVolumeRows(content);
  } else {
    auto found = rowsByPath_.find(container);
    if (found == rowsByPath_.end()) return;
    FolderRow* parent = found->second;
    const std::string previous = selected_;
    // Listed again (its folder changed): folders still there keep their
    // rows, open and listed as they were; the others go with all below
    // them, a selection among them announced gone.
    std::set<std::string> now;
    for (const auto& [key, fields] : content) now.insert(RowPath(fields, container, key));
    std::vector<RowP> gone;
    for (const RowP& child : parent->GetChildRows()) {
      auto& folder = static_cast<FolderRow&>(*child);
      if (now.count(folder.path) != 0) continue;
      Forget(folder, true);
      gone.push_back(child);
    }
    RemoveRows(gone);
    parent->listed = true;
    parent->SetHasCustomChild(false);
    Monitor(container);
    // A folder's rows go in at once: one layout of the tree for all.
    AddRows(MakeRows(container, content), parent);
    // A selected folder that went: the walk back to it ends at the
    // deepest folder still there.
    if (selected_.empty() && !previous.empty() && IsAtOrBelow(container, previous) && walkTarget_.empty())
      walkTarget_ = previous;
  }
  SortTree();
  UpdateColumnWidth();
  ContinueWalk();
  // Folders that came or went above the selected one moved it up or down;
  // it is brought back into view, where it was put when it was chosen.
  if (changed_.count(container) != 0 && walkTarget_.empty()) {
    if (UI_MultiColumnTreeRow* row = FindRow(selected_)) ScrollToRow(row);
  }
}

void MediaBrowserDirectoryView::UpdateVolumeRows(const QBF::ProviderContent& content) {
  const std::uint32_t column = GetHeaderRow()->GetColumnAt(0);
  std::map<std::string, const QBF::ContentRow*> listed;
  for (const auto& [key, fields] : content) listed[RowPath(fields, QBF::kVolumeListPath, key)] = &fields;
  // Volumes still there keep their rows (open, listed, selected as they
  // were) under their name of now; the others go with all below them.
  std::vector<RowP> gone;
  for (const RowP& row : GetRows()) {
    auto& volume = static_cast<FolderRow&>(*row);
    auto now = listed.find(volume.path);
    if (now == listed.end()) {
      Forget(volume, true);
      gone.push_back(row);
      continue;
    }
    auto name = now->second->find(QBF::kNameField);
    if (name != now->second->end() && FieldText(name->second) != volume.GetCellText(column))
      volume.SetCellText(column, FieldText(name->second));
  }
  RemoveRows(gone);
  AddRows(MakeRows(QBF::kVolumeListPath, content));
}

void MediaBrowserDirectoryView::Forget(FolderRow& row, bool self) {
  for (const RowP& child : row.GetChildRows()) Forget(static_cast<FolderRow&>(*child), true);
  if (!self) return;
  StopMonitoring(row.path);
  auto at = rowsByPath_.find(row.path);
  if (at != rowsByPath_.end() && at->second == &row) rowsByPath_.erase(at);
}

void MediaBrowserDirectoryView::Monitor(const std::string& path) {
  if (monitored_.insert(path).second) YW::DirectoryChangeMonitor::MonitorDirectory(yulcore::ToUTF16(path));
}

void MediaBrowserDirectoryView::StopMonitoring(const std::string& path) {
  if (monitored_.erase(path) != 0)
    YW::DirectoryChangeMonitor::StopMonitoringDirectory(yulcore::ToUTF16(path));
}

void MediaBrowserDirectoryView::OnDirectoryChanged(const std::string& path) {
  // Listed again; the answer keeps the rows of the folders still there.
  // A change while the folder is being listed asks once more after that
  // answer, which may predate it.
  if (rowsByPath_.count(path) == 0) return;
  changed_.insert(path);
  if (requests_.count(path) != 0)
    stale_.insert(path);
  else
    Request(path);
}

void MediaBrowserDirectoryView::OnDisclosure(UI_MultiColumnTreeRow& row, bool opened) {
  auto& folder = static_cast<FolderRow&>(row);
  // A folder listed before shows its rows again without asking: it has
  // been watched since, so they are current.
  if (opened && (!folder.listed || !folder.HasChildRows())) Request(folder.path);
  UpdateColumnWidth();
}

float MediaBrowserDirectoryView::CalculateColumnWidth() const {
  const yului::drawbot::Font font(yului::ui::GetFontName(0),
                                  yului::controls::UI_ControlView::DefaultTextSize(),
                                  yului::drawbot::Font::kPlain);
  const std::uint32_t column = GetHeaderRow()->GetColumnAt(0);
  float widest = 0;
  for (const RowP& row : GetOpenedRows()) {
    const float level = static_cast<float>(row->GetLevel() + 1);
    widest = std::max(widest, font.MeasureText(row->GetCellText(column)) + 2.0f + 20.0f * level);
  }
  return widest + 6.0f + 5.0f;
}

void MediaBrowserDirectoryView::UpdateColumnWidth() {
  if (GetHeaderRow() == nullptr || GetHeaderRow()->GetCountOfColumns() == 0) return;
  GetHeaderRow()->SetColumnWidth(GetHeaderRow()->GetColumnAt(0), CalculateColumnWidth());
}

void MediaBrowserDirectoryView::OnSelectionChanged() {
  std::vector<RowP> rows = GetSelectedRows();
  std::string now;
  if (!rows.empty()) now = static_cast<FolderRow*>(rows.front().get())->path;
  if (now == selected_) return;
  if (!selected_.empty()) {
    KWB::StationUtils::PostMessageToUIThread(
        station_, MediaBrowserDirectoryViewSelectionChanged(selected_, false), false);
  }
  selected_ = now;
  if (!now.empty()) {
    KWB::StationUtils::PostMessageToUIThread(station_, MediaBrowserDirectoryViewSelectionChanged(now, true),
                                             false);
  }
}

std::string MediaBrowserDirectoryView::GetSelectedPath() const { return selected_; }

UI_MultiColumnTreeRow* MediaBrowserDirectoryView::FindRow(const std::string& path) const {
  auto found = rowsByPath_.find(path);
  return found != rowsByPath_.end() ? found->second : nullptr;
}

void MediaBrowserDirectoryView::SelectPath(const std::string& path) {
  walkTarget_ = path;
  ContinueWalk();
}

void MediaBrowserDirectoryView::SetPendingDirectory(const std::string& path) {
  pending_ = path;
  if (requests_.count(QBF::kVolumeListPath) == 0 && !GetRows().empty()) CheckPendingDirectory();
}

void MediaBrowserDirectoryView::CheckPendingDirectory() {
  if (pendingTried_ || pending_.empty()) return;
  std::error_code error;
  if (!std::filesystem::exists(pending_, error)) return;
  pendingTried_ = true;
  SelectPath(pending_);
}

void MediaBrowserDirectoryView::RefreshDirectory(const std::string& path) {
  if (!path.empty()) OnDirectoryChanged(path);
}

void MediaBrowserDirectoryView::ContinueWalk() {
  if (walkTarget_.empty()) return;
  // A walk asked for before the volumes are listed (the saved folder, as
  // the panel opens) starts once they are.
  if (requests_.count(QBF::kVolumeListPath) != 0) return;
  // The deepest listed row on the way, the longest path of the matches.
  const std::vector<RowP>* level = &GetRows();
  FolderRow* reached = nullptr;
  for (;;) {
    FolderRow* next = nullptr;
    for (const RowP& row : *level) {
      auto* folder = static_cast<FolderRow*>(row.get());
      if (!IsAtOrBelow(folder->path, walkTarget_)) continue;
      if (next == nullptr || folder->path.size() > next->path.size()) next = folder;
    }
    if (next == nullptr) break;
    reached = next;
    if (next->path == walkTarget_) break;
    if (!next->listed) {
      Request(next->path);
      next->SetOpened(true);
      if (requests_.count(next->path) != 0) return;  // continues when the answer comes
    }
    next->SetOpened(true);
    level = &next->GetChildRows();
  }
  walkTarget_.clear();
  if (reached == nullptr) return;
  SelectRow(reached);
  ScrollToRow(reached);
}

}  // namespace MediaBrowser
