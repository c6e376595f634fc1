#pragma once

#include <QImage>
#include <QPoint>
#include <functional>
#include <memory>
#include <string>

class QMimeData;
class QWidget;

namespace yului::datatransfer {

// Files and folders dragged out of the program, to its own panels or to
// another program: Qt's drag of a file-URL list (percent-encoded, in the
// order added), with an optional picture under the pointer.
class OS_SendData {
 public:
  // Drag effects.
  enum Effect { kNone = 0, kCopy = 1, kMove = 2 };
  // What a test puts in place of Qt's drag loop: the data and picture of
  // the drag, and the pointer's place in the picture; returns the effect.
  using DragFunction = std::function<int(const QMimeData& data, const QImage& image, QPoint hotSpot)>;

  // The drag starts from `source`, the widget the pointer was pressed in.
  explicit OS_SendData(QWidget* source);
  ~OS_SendData();

  void AddFile(const std::u16string& path);
  void AddFolder(const std::u16string& path);
  bool IsEmpty() const;
  // The picture is drawn `offset` from the pointer (negative: up and left).
  void SetDragImage(const QImage& image, QPoint offset);
  const QMimeData& GetData() const { return *data_; }

  // Runs the drag until it is dropped or given up (Qt's own loop, nested
  // on the UI thread); the effect the target took. Nothing is dragged
  // without files or folders.
  int DoDragDrop();

  // Tests: every drag goes to `f` instead; null gives them back to Qt.
  static void SetDragFunction(DragFunction f);

 private:
  void Add(const std::u16string& path);

  QWidget* source_;
  std::unique_ptr<QMimeData> data_;
  QImage image_;
  QPoint hotSpot_;
};

}  // namespace yului::datatransfer
