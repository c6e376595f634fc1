/*
 * Joins a toolkit node to the QLineEdit set as its own widget and reports the user's changes.
 * Typing reaches OnEdited; Return, Enter or a loss of focus reaches OnCommit, which compares the
 * field with committed_ and sends messages only for a difference. SetValue moves committed_ along
 * with the text, so text set by the program is not reported as the user's.
 */
#include "yului/controls/UI_TextEdit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "yului/ui/Guard.h"
#include "yului/ui/NodeHostWidget.h"

namespace yului::controls {

namespace {

class EditWidget : public QLineEdit {
 public:
  explicit EditWidget(UI_TextEdit* node) : node_(node) {
    // textEdited fires for the user's edits but not for setText, which keeps SetValue silent.
    connect(this, &QLineEdit::textEdited, this, [this] { ui::Guarded([&] { node_->OnEdited(); }); });
  }

 protected:
  // Keys are caught here because QWidget::event handles Tab and Backtab for focus changes before
  // keyPressEvent would see them.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(e);
      switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape: {
          ui::UI_NodeGuard keep(node_);
          // Return commits before the key is passed on, so a dialog that closes on it finds the
          // new value committed.
          if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            ui::Guarded([&] { node_->OnCommit(); });
          ui::NodeHostWidget::DispatchKey(node_, ui::KeyboardEvent::FromQt(*key));
          return true;
        }
        default:
          break;
      }
    }
    return QLineEdit::event(e);
  }
  void focusInEvent(QFocusEvent* e) override {
    QLineEdit::focusInEvent(e);
    ui::UI_NodeGuard keep(node_);
    ui::Guarded([&] {
      if (!node_->UI_HasKeyboardFocus(true)) node_->UI_GainKeyboardFocus();
    });
  }
  void focusOutEvent(QFocusEvent* e) override {
    QLineEdit::focusOutEvent(e);
    ui::UI_NodeGuard keep(node_);
    // After a commit by Return the value equals committed_, so losing the focus sends nothing
    // more.
    ui::Guarded([&] { node_->OnCommit(); });
  }

 private:
  UI_TextEdit* node_;
};

}  // namespace

UI_TextEdit::UI_TextEdit() {
  SetWantsKeyboardFocus(true);
  auto* edit = new EditWidget(this);
  edit->setFrame(true);
  UI_SetOwnWidget(edit, nullptr);
}

QLineEdit* UI_TextEdit::GetLineEdit() const { return static_cast<QLineEdit*>(UI_GetOwnWidget()); }

std::u16string UI_TextEdit::GetValue() const {
  QLineEdit* edit = GetLineEdit();
  return edit ? edit->text().toStdU16String() : committed_;
}

void UI_TextEdit::SetValue(const std::u16string& text) {
  committed_ = text;
  if (QLineEdit* edit = GetLineEdit()) edit->setText(QString::fromStdU16String(text));
}

void UI_TextEdit::GetSelection(int& start, int& end) const {
  QLineEdit* edit = GetLineEdit();
  if (!edit || !edit->hasSelectedText()) {
    start = end = edit ? edit->cursorPosition() : 0;
    return;
  }
  start = edit->selectionStart();
  end = edit->selectionEnd();
}

void UI_TextEdit::SetSelection(int start, int end) {
  // Qt wants a start and a length: 2 to 5 becomes start 2, length 3.
  if (QLineEdit* edit = GetLineEdit()) edit->setSelection(start, end - start);
}

void UI_TextEdit::SetPlaceholder(const std::u16string& text) {
  if (QLineEdit* edit = GetLineEdit()) edit->setPlaceholderText(QString::fromStdU16String(text));
}

void UI_TextEdit::SetMaxLength(int length) {
  if (QLineEdit* edit = GetLineEdit()) edit->setMaxLength(length);
}

void UI_TextEdit::OnEdited() { SendInteractiveMessage(kChangeChanging); }

void UI_TextEdit::OnCommit() {
  std::u16string value = GetValue();
  if (value == committed_) return;
  // Updated before the messages go out, so a handler that takes the focus away does not commit the
  // same text twice.
  committed_ = value;
  SendInteractiveMessage(kChangeComplete);
  SendControlMessages();
}

void UI_TextEdit::UI_TakeWidgetFocus() {
  if (QLineEdit* edit = GetLineEdit()) {
    if (!edit->hasFocus()) edit->setFocus(Qt::TabFocusReason);
    edit->selectAll();
  }
}

}  // namespace yului::controls
