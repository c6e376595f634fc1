/*
 * Reads the file list out of a drag's QMimeData. A null data pointer is treated as a drag with
 * nothing in it.
 */
#include "yului/datatransfer/UI_DataObject.h"

#include <QMimeData>
#include <QUrl>
#include <filesystem>

#include "yulcore/Utf16.h"

namespace yului::datatransfer {

bool UI_DataObject::HasType(const char* type) const {
  if (data_ == nullptr || type == nullptr) return false;
  // The file type is answered by hasUrls, the same condition GetFilesAndFolders starts from.
  if (QString::fromLatin1(type) == QLatin1String(kFilesType)) return data_->hasUrls();
  return data_->hasFormat(QString::fromLatin1(type));
}

void UI_DataObject::GetFilesAndFolders(std::vector<yulcore::filesupport::File>& files,
                                       std::vector<yulcore::filesupport::Dir>& folders) const {
  // Cleared first, so the caller's old entries are gone even when there is nothing to list.
  files.clear();
  folders.clear();
  if (data_ == nullptr || !data_->hasUrls()) return;
  for (const QUrl& url : data_->urls()) {
    // "file://otherhost/..." is a file of another machine: Qt still calls
    // it local, but its path is not one of ours.
    if (!url.isLocalFile() || !url.host().isEmpty()) continue;
    const QString local = url.toLocalFile();
    if (local.isEmpty()) continue;
    const std::string path = local.toStdString();
    const yulcore::UTF16String named = yulcore::ToUTF16(path);
    std::error_code error;
    // With an error code this does not throw for a failed lookup; a path that is missing or can't
    // be examined counts as a file.
    if (std::filesystem::is_directory(path, error))
      folders.push_back(yulcore::filesupport::Dir(named));
    else
      files.push_back(yulcore::filesupport::File(named));
  }
}

}  // namespace yului::datatransfer
