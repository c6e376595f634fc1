#pragma once

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "yului/controls/UI_MultiColumnTree.h"

namespace yului::harness {

// A drag of URLs (as a file manager gives them) onto a tree's rows, event
// by event as Qt delivers a drag from another program: enter, moves, then
// the drop or the leave. Each step answers whether the rows took the event
// and which action they accepted.
class FileDrop {
 public:
  struct Answer {
    bool accepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
  };

  FileDrop(controls::UI_MultiColumnTree* tree, const std::vector<std::string>& urls)
      : tree_(tree), target_(tree->GetRowsWidget()) {
    QList<QUrl> list;
    for (const std::string& url : urls)
      list.push_back(url.find("://") == std::string::npos ? QUrl::fromLocalFile(QString::fromStdString(url))
                                                          : QUrl(QString::fromStdString(url)));
    data_->setUrls(list);
  }
  QMimeData* Data() { return data_.get(); }

  Answer Enter(QPointF at) {
    QDragEnterEvent event(at.toPoint(), Qt::CopyAction | Qt::MoveAction, data_.get(), Qt::LeftButton,
                          Qt::NoModifier);
    return Send(event);
  }
  Answer Move(QPointF at) {
    QDragMoveEvent event(at.toPoint(), Qt::CopyAction | Qt::MoveAction, data_.get(), Qt::LeftButton,
                         Qt::NoModifier);
    return Send(event);
  }
  Answer Drop(QPointF at) {
    QDropEvent event(at, Qt::CopyAction | Qt::MoveAction, data_.get(), Qt::LeftButton, Qt::NoModifier);
    return Send(event);
  }
  // Qt passes a drag leave on only from its own drag handling (one sent
  // to a widget goes nowhere), so this one goes to the tree's entry.
  void Leave() {
    QDragLeaveEvent event;
    tree_->HandleDragEvent(&event);
  }

 private:
  Answer Send(QDropEvent& event) {
    event.setAccepted(false);
    QApplication::sendEvent(target_, &event);
    return {event.isAccepted(), event.dropAction()};
  }

  controls::UI_MultiColumnTree* tree_;
  QWidget* target_;
  std::unique_ptr<QMimeData> data_ = std::make_unique<QMimeData>();
};

}  // namespace yului::harness
