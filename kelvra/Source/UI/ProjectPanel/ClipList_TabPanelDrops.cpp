// Media files dragged onto the Project panel from the desktop or a file
// manager: refused while no dragged file is of a supported type; dropped on
// empty space they are imported as new clips at the drop row, dropped on a
// row they are merged into its clip (after the check that they can be
// written to).
#include <list>

#include "Source/UI/App.h"
#include "Source/UI/ProjectPanel/ClipList_TabPanel.h"
#include "base/UiQueue.h"

namespace kelvra::ui {

using yului::controls::UI_MultiColumnTree;

bool ClipList_TabPanel::AnyDraggedFileSupported() const {
  App* app = App::Get();
  if (app == nullptr) return false;
  for (const yulcore::filesupport::File& file : draggedFiles_)
    if (app->GetClipMediaAccess().IsSupportedMediaFile(file.Path())) return true;
  return false;
}

bool ClipList_TabPanel::OnDropSupport(int action, UI_MultiColumnTree::DropSupportData* support) {
  if (support == nullptr || tree_ == nullptr) return false;
  if (action == UI_MultiColumnTree::kDragLeft) {
    tree_->ShowDragFeedback(false);
    draggedFiles_.clear();
    draggedFolders_.clear();
    dropAccepted_ = false;
    return false;
  }
  if (support->data == nullptr) return false;
  const bool hasFiles = support->data->HasType(yului::datatransfer::kFilesType);
  switch (action) {
    case UI_MultiColumnTree::kDragEntered:
      draggedFiles_.clear();
      draggedFolders_.clear();
      dropAccepted_ = false;
      if (hasFiles) {
        support->data->GetFilesAndFolders(draggedFiles_, draggedFolders_);
        dropAccepted_ = AnyDraggedFileSupported();
      }
      tree_->ShowDragFeedback(true);
      support->effect = dropAccepted_ ? 1 : 0;
      return true;
    case UI_MultiColumnTree::kDragOver:
      if (hasFiles && !dropAccepted_) dropAccepted_ = AnyDraggedFileSupported();
      tree_->ShowDragFeedback(true);
      support->effect = dropAccepted_ ? 1 : 0;
      return true;
    case UI_MultiColumnTree::kDropped:
      break;
    default:
      return false;
  }

  // The drag is over whatever comes of it: its mark goes.
  tree_->ShowDragFeedback(false);
  if (!hasFiles) {
    draggedFiles_.clear();
    draggedFolders_.clear();
    dropAccepted_ = false;
    return false;
  }
  support->effect = 1;
  if (dropAccepted_) {
    ClipListItem* target = support->targetRow != nullptr ? RowOf(*support->targetRow) : nullptr;
    // Only the files are handed on: a dropped folder is not gone through.
    // The import or merge may ask the crew questions; it runs after the
    // drop is answered, so the program the files came from is not kept
    // waiting for the answers.
    base::UiQueue::Get().Post(
        [panel = boost::intrusive_ptr<ClipList_TabPanel>(this), row = RowP(target),
         files = std::list<yulcore::filesupport::File>(draggedFiles_.begin(), draggedFiles_.end()),
         insertion = support->insertionRow]() mutable {
          panel->DropFiles(row.get(), std::move(files), insertion);
        });
  }
  draggedFiles_.clear();
  draggedFolders_.clear();
  dropAccepted_ = false;
  return true;
}

void ClipList_TabPanel::DropFiles(ClipListItem* target, std::list<yulcore::filesupport::File> files,
                                  std::int32_t insertionRow) {
  App* app = App::Get();
  if (app == nullptr || files.empty() || tree_ == nullptr) return;
  if (target == nullptr) {
    app->ImportClips(std::move(files), insertionRow);
    app->LogUsageEvent("Project", "Import", "Basic Drag & Drop", 0, 0);
    return;
  }
  if (target->GetTree() != tree_.get()) return;  // the row went while the drop waited
  if (!app->CheckFilesWritable(files)) {
    app->LogUsageEvent("Project", "Import", "Manual Merge - Files Locked", 0, 0);
    return;
  }
  // A failed merge leaves the selection as it was before the drop.
  const RowP before = current_;
  const bool reselect = !target->IsSelected();
  if (reselect) tree_->SelectRow(target, false);
  if (app->ManualMerge(target->GetClip(), std::move(files)) < 0 && reselect && before &&
      before->GetTree() == tree_.get())
    tree_->SelectRow(before.get(), false);
}

}  // namespace kelvra::ui
