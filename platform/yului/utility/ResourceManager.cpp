/*
 * Maps cursor codes to Qt cursors and copies named resources out of the built-in table.
 */
#include "yului/utility/ResourceManager.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

#include "base/ResourceTable.h"

namespace yului::utility {

void ResourceManager::SetCursor(int code) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  Qt::CursorShape shape = Qt::ArrowCursor;
  switch (code) {
    case kCursorSizeDiagonal:
      shape = Qt::SizeFDiagCursor;
      break;
    case kCursorMove:
      shape = Qt::SizeAllCursor;
      break;
    case kCursorSizeHorizontal:
      shape = Qt::SizeHorCursor;
      break;
    case kCursorSizeVertical:
      shape = Qt::SizeVerCursor;
      break;
    // Normal, busy and unlisted codes first empty Qt's stack of override cursors, so repeated busy
    // calls do not pile up and one normal call ends them. The widget under the pointer then gives
    // up a shape set earlier.
    default:
      while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
      if (code == kCursorBusy) QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
      if (QWidget* under = QApplication::widgetAt(QCursor::pos())) under->unsetCursor();
      return;
  }
  if (QWidget* under = QApplication::widgetAt(QCursor::pos())) under->setCursor(shape);
}

bool OS_ResourceManager::LoadResource(const std::string& name, const std::string& type,
                                      std::vector<std::uint8_t>& out) {
  std::span<const std::uint8_t> bytes = base::ResourceTable::Get().Find(type, name);
  // An empty resource counts as not found, and `out` is left as it was.
  if (bytes.empty()) return false;
  out.assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace yului::utility
