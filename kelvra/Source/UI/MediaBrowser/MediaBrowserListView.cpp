#include "Source/UI/MediaBrowser/MediaBrowserListView.h"

#include <algorithm>

#include "Source/UI/MediaBrowser/MediaBrowserMessages.h"
#include "browsefeed/Messages.h"
#include "browsefeed/Provider.h"
#include "model/Localize.h"
#include "yulcore/Utf16.h"

namespace MediaBrowser {

using yului::controls::UI_MultiColumnTreeRow;

class MediaBrowserListView::ItemRow : public UI_MultiColumnTreeRow {
 public:
  explicit ItemRow(std::string path) : path(std::move(path)) {}
  std::string path;
};

namespace {

std::u16string Upper(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return text;
}

}  // namespace

MediaBrowserListView::MediaBrowserListView(DirectoryProviderList* inDirectoryProviderList)
    : providers_(inDirectoryProviderList), station_(KWB::StationRegistry::RegisterUniqueStation()) {
  KWB::StationUtils::AddListener(station_, this);
}

MediaBrowserListView::~MediaBrowserListView() {
  KWB::StationUtils::RemoveListener(station_, this);
  KWB::StationRegistry::DisposeStation(station_);
}

void MediaBrowserListView::Build() {
  SetRowHeight(23);
  SetSortTextFunction(
      [](const UI_MultiColumnTreeRow& row, std::uint32_t column) { return Folded(row.GetCellText(column)); });
  SetSelectionChangedFunction([this] {
    if (rowsSelectionChanged_) rowsSelectionChanged_();
  });
  SetDoubleClickFunction([this](UI_MultiColumnTreeRow& row, std::uint32_t) {
    const std::string path = RowPathOf(row);
    if (path.empty()) return;
    if (QBF::IsBrowseFolder(path)) {
      KWB::StationUtils::PostMessageToUIThread(station_, MediaBrowserDirectoryDoubleClicked(path), false);
    } else {
      KWB::StationUtils::PostMessageToUIThread(station_, MediaBrowserItemDoubleClicked(path), false);
    }
  });
  SetHeaderRow(new yului::controls::UI_MultiColumnTreeHeaderRow);
}

std::string MediaBrowserListView::RowPathOf(const UI_MultiColumnTreeRow& row) {
  const auto* item = dynamic_cast<const ItemRow*>(&row);
  return item != nullptr ? item->path : std::string();
}

void MediaBrowserListView::ShowPath(const std::string& path, bool active, bool force) {
  if (!active) {
    if (path == path_) {
      path_.clear();
      request_.Reset();
      RemoveAllRows();
    }
    return;
  }
  if (path == path_ && !force) return;
  path_ = path;
  QBF::ProviderWrapper* provider = ChooseProvider(providers_, path);
  if (provider == nullptr) {
    request_.Reset();
    RemoveAllRows();
    return;
  }
  if (provider->GetIdentification() != providerID_ || GetHeaderRow()->GetCountOfColumns() == 0) {
    SetColumns(*provider);
  }
  std::set<std::string> fields(fields_.begin(), fields_.end());
  fields.insert(QBF::kPathField);
  fields.insert(QBF::kNameField);
  ++requestCount_;
  request_ = provider->RequestContent(path, fields, station_);
}

void MediaBrowserListView::SetColumns(const QBF::ProviderWrapper& provider) {
  providerID_ = provider.GetIdentification();
  fields_ = provider.GetDefaultFieldList();
  auto labels = provider.GetFieldLabelList();
  RemoveAllRows();
  auto* header = new yului::controls::UI_MultiColumnTreeHeaderRow;
  for (const std::string& field : fields_) {
    auto label = labels.find(field);
    const std::u16string caption =
        label != labels.end() ? kelvra::ui::Localize(label->second) : yulcore::ToUTF16(field);
    const std::uint32_t id = header->AppendColumn(caption);
    header->SetColumnWidth(id, field == QBF::kNameField ? 200.0f : 110.0f);
  }
  header->SetSortColumn(header->GetColumnAt(0));
  SetHeaderRow(header);
}

void MediaBrowserListView::SelectProvider(const std::string& providerID) {
  if (providers_ != nullptr && !path_.empty()) (*providers_)[path_] = providerID;
  if (!path_.empty()) ShowPath(path_, true, true);
}

bool MediaBrowserListView::IsShown(const std::string& path) const {
  if (extensions_.empty()) return true;
  if (!QBF::IsValidBrowsePath(path)) return false;
  if (QBF::IsBrowseFolder(path)) return true;
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < slash) return false;
  const std::u16string extension = Upper(yulcore::ToUTF16(path.substr(dot + 1)));
  return extension == u"KVPROJ" || extensions_.count(extension) != 0;
}

void MediaBrowserListView::HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) {
  if (message.GetMessageID() != QBF::GetContentMessage::ID()) return;
  const auto& answer = static_cast<const QBF::GetContentMessage&>(message);
  if (!request_ || answer.container != path_) return;
  request_.Reset();
  Fill(answer.content);
}

void MediaBrowserListView::Fill(const QBF::ProviderContent& content) {
  QBF::ProviderWrapper* provider = ChooseProvider(providers_, path_);
  const bool filter = provider != nullptr && provider->ShouldCheckFilter();
  RemoveAllRows();
  for (const auto& [key, row] : content) {
    const std::string path = RowPath(row, path_, key);
    if (filter && !IsShown(path)) continue;
    boost::intrusive_ptr<ItemRow> item(new ItemRow(path));
    for (std::size_t column = 0; column < fields_.size(); ++column) {
      auto value = row.find(fields_[column]);
      if (value != row.end())
        item->SetCellText(GetHeaderRow()->GetColumnAt(column), FieldText(value->second));
    }
    AddRow(item);
  }
  SortTree();
  if (!GetRows().empty()) SelectRow(GetOpenedRows().front().get());
  KWB::StationUtils::PostMessageToUIThread(station_, MediaBrowserListContentChanged(), false);
}

std::vector<std::string> MediaBrowserListView::GetSelectedFiles() const {
  std::vector<std::string> files;
  for (const RowP& row : GetSelectedRows()) {
    std::string path = RowPathOf(*row);
    if (!path.empty()) files.push_back(std::move(path));
  }
  return files;
}

}  // namespace MediaBrowser
