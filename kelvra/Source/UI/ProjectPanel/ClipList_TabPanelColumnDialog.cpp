// "Metadata Display...": the metadata library's dialog chooses the
// properties the Project panel shows as columns. Ticked properties that
// are not columns yet join at the end; unticked columns go.
#include <algorithm>
#include <set>

#include "Source/UI/ProjectPanel/ClipList_TabPanel.h"
#include "shotlist/MetadataCache.h"
#include "shotlist/MetadataSchemas.h"
#include "yulmetadataui/MetadataPreferencesDialog.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {

namespace {

// Runs the column dialog on a copy of the shown property set and merges the answer into the column
// list. The open edit is closed first and the columns are read back from the header, then the
// dialog alters the set. Comparing the set before with the set after gives the additions and
// removals, which SetColumns receives as one new list. Cancelling leaves the columns as they were.
bool SameProperty(const classcolumn::ColumnPath& column, const yulmetadata::Path& path) {
  return column.ns == path.namespace_ && column.entryName == path.entry_name;
}

}  // namespace

void ClipList_TabPanel::ShowColumnSelectionDialog() {
  // Ended before the columns change, because the cell editors are found by column index.
  if (current_) {
    EndInPlaceEdit(current_.get());
    current_->SetEditing(false);
  }
  editActive_ = false;
  // Must precede any reading of columns_: both the set offered to the dialog and the list merged
  // below start from it.
  SyncColumnsFromHeader();
  std::set<yulmetadata::Path> before;
  for (const classcolumn::ColumnInfo& column : columns_)
    before.insert(classcolumn::ToMetadataPath(column.path));
  std::set<yulmetadata::Path> paths = before;
  std::set<yulmetadata::SchemaDefinitionPtr> changed;
  yulworkspace::workspace::Workspace* workspace = GetWorkspace();
  const SchemaRange all = AllSchemasRange();
  if (!yulmetadataui::DoMetadataPreferencesDialog(
          paths, UI_GetDrawSupplier(), workspace != nullptr ? workspace->GetMainTopLevelWindow() : nullptr,
          changed, MetadataCache::GetDisplaySettingsPath(),
          yulmetadata::SchemaDefinitions(all.begin(), all.end()), {}, {}, {}))
    return;
  std::set<yulmetadata::SchemaDefinitionPtr> rewrite = changed;
  RewriteCustomSchemas(rewrite);
  // An empty answer would leave no column at all: the columns stay.
  if (paths.empty()) return;
  // Editing a copy keeps the order and widths of the columns that stay. With A, B, C shown and A,
  // C, D ticked, the result is A, C, D, with D 130 wide.
  classcolumn::ColumnList columns = columns_;
  for (const yulmetadata::Path& path : paths) {
    if (before.count(path) != 0) continue;
    if (std::any_of(columns.begin(), columns.end(),
                    [&](const classcolumn::ColumnInfo& c) { return SameProperty(c.path, path); }))
      continue;
    classcolumn::ColumnInfo column(classcolumn::MakePath(path.namespace_, path.entry_name));
    column.id = 0;
    column.width = 130.0f;
    columns.push_back(std::move(column));
  }
  for (const yulmetadata::Path& path : before) {
    if (paths.count(path) != 0) continue;
    auto gone = std::find_if(columns.begin(), columns.end(),
                             [&](const classcolumn::ColumnInfo& c) { return SameProperty(c.path, path); });
    if (gone != columns.end()) columns.erase(gone);
  }
  SetColumns(std::move(columns));
}

}  // namespace kelvra::ui
