#include "yului/utility/ResourceManager.h"

#include <QApplication>
#include <QCursor>

#include "base/ResourceTable.h"

namespace yului::utility {

void ResourceManager::SetCursor(int code) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  if (code == kCursorBusy) QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

bool OS_ResourceManager::LoadResource(const std::string& name, const std::string& type,
                                      std::vector<std::uint8_t>& out) {
  std::span<const std::uint8_t> bytes = base::ResourceTable::Get().Find(type, name);
  if (bytes.empty()) return false;
  out.assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace yului::utility
