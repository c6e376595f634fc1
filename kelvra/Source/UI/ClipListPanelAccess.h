#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/CClipInfo.h"

namespace kelvra::ui {

// The Project panel as the application sees it: the row operations the
// shot-list operations call. The Project panel implements it and registers
// with App::SetClipListPanel while it is open; tests stand in a fake.
// UI thread only.
class ClipListPanelAccess {
 public:
  virtual ~ClipListPanelAccess() = default;

  // Rows: a row for the clip after row `position` (-1: first), its removal,
  // its row (-1 when it has none), the clip of a row (empty past the end)
  // and the number of rows (`visibleOnly`: the rows the tree shows).
  virtual void InsertClipRow(const CClipInfoPtr& clip, std::int32_t position) = 0;
  virtual void RemoveClipRow(const CClipInfoPtr& clip) = 0;
  virtual std::int32_t FindClipRow(const CClipInfoPtr& clip) = 0;
  virtual CClipInfoPtr ClipAt(std::int32_t row) = 0;
  virtual std::int32_t CountRows(bool visibleOnly) = 0;
  // Selection: the rows of the clips (`exclusive`: only these), one row by
  // index, none; and the selected clips in the panel's order.
  virtual void SelectClipRows(const std::vector<CClipInfoPtr>& clips, bool exclusive) = 0;
  virtual void SelectRowAt(std::int32_t row, bool exclusive) = 0;
  virtual void DeselectAll() = 0;
  virtual std::vector<CClipInfoPtr> GetSelectedClips() = 0;
  // Every row goes (the rows the panel remembers are released).
  virtual void ClearRows() = 0;
  // The clip's shot-name cell opens for editing.
  virtual void SelectShotNameCell(const CClipInfoPtr& clip) = 0;
  // Layout: rows laid out as each is inserted (on) or once afterwards.
  virtual void SetImmediateLayout(bool on) = 0;
  virtual void LayoutAfterInsertRow() = 0;
  virtual void SortTree() = 0;
  // The shot list's table: column titles first, then the selected rows or
  // the rows the panel shows.
  virtual void BuildExportTable(std::vector<std::vector<std::u16string>>& rows, bool selectedOnly) = 0;
  // The search band.
  virtual void EnableSearchFilter() = 0;
  virtual void DisableSearchFilter() = 0;
};

}  // namespace kelvra::ui
