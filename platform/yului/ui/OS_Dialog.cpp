/*
 * Runs a node tree as a Qt dialog, blocking or not, and reports how it ended. The dialog widget
 * holds a host widget that draws the nodes, and closing by the user is turned into EndDialog with
 * a cancel. EndDialog stores the response, closes the Qt dialog and calls Closed, which settles
 * the response and runs the callback. The two blocking runs call Closed themselves if the loop
 * ended without EndDialog. Each opening first resets closed_ and response_, so that a dialog can
 * be shown again.
 */
#include "yului/ui/OS_Dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "yului/ui/EventPump.h"
#include "yului/ui/Guard.h"
#include "yului/ui/NodeHostWidget.h"
#include "yului/ui/UI_NodeManager.h"

namespace yului::ui {

namespace {

std::function<void(OS_Dialog&)>& Observer() {
  static std::function<void(OS_Dialog&)> observer;
  return observer;
}

// The dialog's window: closing it (title bar, Escape that reached Qt) is a
// cancel.
class DialogWidget : public QDialog {
 public:
  DialogWidget(OS_Dialog* node, QWidget* parent) : QDialog(parent), node_(node) {}
  void ForgetNode() { node_ = nullptr; }

 protected:
  // Goes through EndDialog so that the response is recorded and the post-close callback runs. That
  // ends in QDialog::done, which does not call reject, so there is no recursion. Without a node,
  // Qt's own handling closes the window.
  void reject() override {
    if (node_) {
      UI_NodeGuard keep(node_);
      Guarded([&] { node_->EndDialog(UI_DialogViewContainer::kCancel); });
    } else {
      QDialog::reject();
    }
  }

 private:
  OS_Dialog* node_;
};

QWidget* WindowOf(UI_Node* node) {
  if (!node) return nullptr;
  UI_Node* root = node->UI_GetRoot();
  QWidget* w = root->UI_GetOwnWidget();
  return w ? w->window() : nullptr;
}

}  // namespace

void OS_Dialog::SetModalObserver(std::function<void(OS_Dialog&)> observer) {
  Observer() = std::move(observer);
}

OS_Dialog::OS_Dialog(std::u16string title, UI_Node* parent) : title_(std::move(title)) {
  EnsureApplication();
  UI_SetTopLevel(true);
  auto* dialog = new DialogWidget(this, WindowOf(parent));
  dialog->setWindowTitle(QString::fromStdU16String(title_));
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* content = new NodeHostWidget(this, dialog);
  // Replaces the click-only policy the host widget sets for itself, so the content can also
  // receive focus from the keyboard.
  content->setFocusPolicy(Qt::StrongFocus);
  layout->addWidget(content);
  UI_SetOwnWidget(dialog, content);
  UI_NodeManager::Get().RegisterWindow(this);
}

OS_Dialog::~OS_Dialog() {
  UI_NodeManager::Get().UnregisterWindow(this);
  // The widget may still get a close after the node is gone; clearing its pointer keeps reject
  // from calling into a destroyed node.
  if (auto* dialog = static_cast<DialogWidget*>(GetQDialog())) dialog->ForgetNode();
}

QDialog* OS_Dialog::GetQDialog() const { return static_cast<QDialog*>(UI_GetOwnWidget()); }

float OS_Dialog::TitleWidth(const std::u16string& title) {
  if (title.empty()) return 0;
  // Window managers set titles in a bold face of about the application's
  // size, beside their buttons (close, and often minimise and maximise).
  QFont font = QApplication::font();
  font.setBold(true);
  // Pixels added to the measured text: a title 200 wide asks for 312.
  constexpr int kTitleBarButtons = 112;
  return static_cast<float>(QFontMetrics(font).horizontalAdvance(QString::fromStdU16String(title)) +
                            kTitleBarButtons);
}

void OS_Dialog::SetContentSize(float width, float height) {
  // The requested size is stored before widening, so that a later, shorter title can shrink the
  // dialog again. Asked for 300 with a title needing 400, it is 400 wide; when a new title needs
  // 250, it returns to 300.
  contentWidth_ = width;
  contentHeight_ = height;
  // A fixed-size dialog is made wide enough for its title, which the title
  // bar would cut off otherwise.
  width = std::max(width, TitleWidth(title_));
  UI_SetLocalRectF({0, 0, width, height});
  if (QDialog* dialog = GetQDialog())
    dialog->setFixedSize(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
}

void OS_Dialog::SetTitle(const std::u16string& title) {
  title_ = title;
  if (QDialog* dialog = GetQDialog()) dialog->setWindowTitle(QString::fromStdU16String(title));
  // Before SetContentSize has given a positive size, a new title changes only the caption.
  if (contentWidth_ > 0 && contentHeight_ > 0) SetContentSize(contentWidth_, contentHeight_);
}

bool OS_Dialog::IsOpen() const {
  QDialog* dialog = GetQDialog();
  return dialog && dialog->isVisible();
}

void OS_Dialog::Show() {
  closed_ = false;
  response_ = UI_DialogViewContainer::kNone;
  if (QDialog* dialog = GetQDialog()) dialog->show();
}

void OS_Dialog::ScheduleObserver() {
  QDialog* dialog = GetQDialog();
  if (!dialog || !Observer()) return;
  // Once the dialog's loop runs.
  QTimer::singleShot(0, dialog, [this] {
    UI_NodeGuard self(this);
    if (std::function<void(OS_Dialog&)> observer = Observer()) Guarded([&] { observer(*this); });
  });
}

int OS_Dialog::RunModal() {
  QDialog* dialog = GetQDialog();
  if (!dialog) return UI_DialogViewContainer::kCancel;
  // Handlers run inside the nested loop may drop the last outside reference, and response_ is read
  // after it.
  UI_NodeGuard keep(this);
  closed_ = false;
  response_ = UI_DialogViewContainer::kNone;
  ScheduleObserver();
  dialog->exec();
  if (!closed_) Closed();
  return response_;
}

int OS_Dialog::RunOverOwner() {
  QDialog* dialog = GetQDialog();
  if (!dialog) return UI_DialogViewContainer::kCancel;
  UI_NodeGuard keep(this);
  closed_ = false;
  response_ = UI_DialogViewContainer::kNone;
  // The owner's own widgets go disabled, not the owner: disabling a window
  // would disable the dialog, its child, too.
  std::vector<QPointer<QWidget>> held;
  if (QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr) {
    for (QWidget* child : owner->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // The dialog is itself a direct child and is skipped as a window. Children that were already
      // disabled are left out so that the restore below does not enable them.
      if (child->isWindow() || !child->isEnabled()) continue;
      child->setEnabled(false);
      held.emplace_back(child);
    }
  }
  ScheduleObserver();
  // A modality left on the dialog would make Qt block the owner window as well.
  dialog->setWindowModality(Qt::NonModal);
  QEventLoop loop;
  QObject::connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
  dialog->show();
  // If the dialog closed during show, finished has already been emitted and nothing would quit the
  // loop, so it must not start.
  if (!closed_) loop.exec(QEventLoop::DialogExec);
  // Widgets deleted while the dialog was open have become null in their QPointer.
  for (const QPointer<QWidget>& widget : held)
    if (widget) widget->setEnabled(true);
  if (!closed_) Closed();
  return response_;
}

void OS_Dialog::EndDialog(int response) {
  // Stored before done(), which emits finished and lets a blocking run return with this value.
  response_ = response;
  if (QDialog* dialog = GetQDialog()) dialog->done(response);
  if (!closed_) Closed();
}

void OS_Dialog::Closed() {
  closed_ = true;
  if (response_ == UI_DialogViewContainer::kNone) response_ = UI_DialogViewContainer::kCancel;
  // Moving the callback out first makes it run once, even if it calls EndDialog again. The guard
  // keeps the dialog alive should the callback release it.
  if (std::function<void(int)> callback = std::exchange(postClose_, nullptr)) {
    UI_NodeGuard keep(this);
    callback(response_);
  }
}

}  // namespace yului::ui
