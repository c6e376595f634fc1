#pragma once

#include <vector>

#include "yulcore/filesupport/Dir.h"
#include "yulcore/filesupport/File.h"

class QMimeData;

namespace yului::datatransfer {

// The type of dragged files: a list of file URLs.
inline constexpr const char* kFilesType = "text/uri-list";

// What a drag carries, as the toolkit sees Qt's data of the drag. It only
// reads the data, which stays Qt's.
class UI_DataObject {
 public:
  explicit UI_DataObject(const QMimeData* data) : data_(data) {}

  bool HasType(const char* type) const;
  // The dragged files and folders, in the order dragged. Only files of this
  // machine are listed: a URL of another scheme or host names nothing we
  // can open, and is left out.
  void GetFilesAndFolders(std::vector<yulcore::filesupport::File>& files,
                          std::vector<yulcore::filesupport::Dir>& folders) const;

 private:
  const QMimeData* data_;
};

}  // namespace yului::datatransfer
