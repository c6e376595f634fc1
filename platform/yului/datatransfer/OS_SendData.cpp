/*
 * Gathers paths as file URLs in data_ and runs a drag with them. Files and folders go into the
 * same list, with nothing to mark which is which. DoDragDrop passes the list either to the
 * replacement function, if one is set, or to a new QDrag.
 */
#include "yului/datatransfer/OS_SendData.h"

#include <QDrag>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>
#include <QWidget>

#include "yulcore/Utf16.h"

namespace yului::datatransfer {

namespace {
OS_SendData::DragFunction& DragOverride() {
  static OS_SendData::DragFunction f;
  return f;
}
}  // namespace

OS_SendData::OS_SendData(QWidget* source) : source_(source), data_(std::make_unique<QMimeData>()) {}

OS_SendData::~OS_SendData() = default;

void OS_SendData::Add(const std::u16string& path) {
  if (path.empty()) return;
  QList<QUrl> urls = data_->urls();
  urls.push_back(QUrl::fromLocalFile(QString::fromStdString(yulcore::ToUTF8(path))));
  data_->setUrls(urls);
}

void OS_SendData::AddFile(const std::u16string& path) { Add(path); }

void OS_SendData::AddFolder(const std::u16string& path) { Add(path); }

bool OS_SendData::IsEmpty() const { return !data_->hasUrls() || data_->urls().isEmpty(); }

void OS_SendData::SetDragImage(const QImage& image, QPoint offset) {
  image_ = image;
  // The offset runs from pointer to picture, the hot spot from picture to pointer: (-8, -4)
  // becomes (8, 4).
  hotSpot_ = -offset;
}

void OS_SendData::SetDragFunction(DragFunction f) { DragOverride() = std::move(f); }

int OS_SendData::DoDragDrop() {
  if (IsEmpty()) return kNone;
  // Asked before source_ is checked, so a replacement also runs without a widget.
  if (const DragFunction& f = DragOverride()) return f(*data_, image_, hotSpot_);
  if (source_ == nullptr) return kNone;
  // Qt owns the drag and its data from here on.
  auto* drag = new QDrag(source_);
  // QDrag takes ownership of its mime data, so it gets a copy and data_ stays with this object.
  auto* data = new QMimeData;
  data->setUrls(data_->urls());
  drag->setMimeData(data);
  if (!image_.isNull()) {
    drag->setPixmap(QPixmap::fromImage(image_));
    drag->setHotSpot(hotSpot_);
  }
  switch (drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction)) {
    case Qt::CopyAction:
      return kCopy;
    case Qt::MoveAction:
      return kMove;
    default:
      return kNone;
  }
}

}  // namespace yului::datatransfer
