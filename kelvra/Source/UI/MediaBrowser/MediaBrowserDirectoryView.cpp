#include "Source/UI/MediaBrowser/MediaBrowserDirectoryView.h"

#include <filesystem>

#include "Source/UI/MediaBrowser/MediaBrowserCellDrawing.h"
#include "Source/UI/MediaBrowser/MediaBrowserMessages.h"
#include "browsefeed/Messages.h"
#include "browsefeed/Provider.h"
#include "browsefeed/ProviderHost.h"
#include "yulcore/Utf16.h"

namespace MediaBrowser {

using yului::controls::UI_MultiColumnTreeRow;

// A listed folder; a row not yet listed holds one placeholder child so that
// it shows its triangle.
class MediaBrowserDirectoryView::FolderRow : public UI_MultiColumnTreeRow {
 public:
  FolderRow(std::string path, bool placeholder) : path(std::move(path)), placeholder(placeholder) {}
  std::string path;
  bool placeholder;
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
}

void MediaBrowserDirectoryView::Request(const std::string& path) {
  if (requests_.count(path) != 0) return;
  QBF::ProviderWrapper* provider = ChooseProvider(providers_, path);
  if (provider == nullptr) return;
  ++requestCount_;
  requests_[path] = provider->RequestContent(path, {QBF::kNameField, QBF::kPathField}, station_);
}

void MediaBrowserDirectoryView::HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) {
  if (message.GetMessageID() != QBF::GetContentMessage::ID()) return;
  const auto& answer = static_cast<const QBF::GetContentMessage&>(message);
  if (requests_.erase(answer.container) == 0) return;
  Fill(answer.container, answer.content);
}

void MediaBrowserDirectoryView::Fill(const std::string& container, const QBF::ProviderContent& content) {
  const bool volumes = container == QBF::kVolumeListPath;
  FolderRow* parent = nullptr;
  if (!volumes) {
    auto found = rowsByPath_.find(container);
    if (found == rowsByPath_.end()) return;
    parent = found->second;
    parent->listed = true;
    std::vector<RowP> children = parent->GetChildRows();
    for (const RowP& child : children) {
      auto* folder = static_cast<FolderRow*>(child.get());
      if (!folder->placeholder) rowsByPath_.erase(folder->path);
      RemoveRow(child.get());
    }
  }
  for (const auto& [key, fields] : content) {
    const std::string path = RowPath(fields, container, key);
    if (!volumes && !QBF::IsBrowseFolder(path) && !QBF::IsProjectPath(path)) continue;
    if (rowsByPath_.count(path) != 0) continue;
    boost::intrusive_ptr<FolderRow> row(new FolderRow(path, false));
    auto name = fields.find(QBF::kNameField);
    row->SetCellText(GetHeaderRow()->GetColumnAt(0),
                     name != fields.end() ? FieldText(name->second) : yulcore::ToUTF16(key));
    AddRow(row, parent);
    AddRow(boost::intrusive_ptr<FolderRow>(new FolderRow({}, true)), row.get());
    rowsByPath_[path] = row.get();
  }
  SortTree();
  ContinueWalk();
}

void MediaBrowserDirectoryView::OnDisclosure(UI_MultiColumnTreeRow& row, bool opened) {
  auto& folder = static_cast<FolderRow&>(row);
  if (opened && !folder.listed && !folder.placeholder) Request(folder.path);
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
  std::error_code error;
  if (std::filesystem::exists(path, error)) SelectPath(path);
}

void MediaBrowserDirectoryView::RefreshDirectory(const std::string& path) {
  auto found = rowsByPath_.find(path);
  if (found == rowsByPath_.end()) return;
  found->second->listed = false;
  Request(path);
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
      if (folder->placeholder || !IsAtOrBelow(folder->path, walkTarget_)) continue;
      if (next == nullptr || folder->path.size() > next->path.size()) next = folder;
    }
    if (next == nullptr) break;
    reached = next;
    if (next->path == walkTarget_) break;
    if (!next->listed) {
      next->SetOpened(true);
      Request(next->path);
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
