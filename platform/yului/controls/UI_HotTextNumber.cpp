/*
 * Shows a number that can be dragged, stepped with the arrow keys or typed into a line edit laid
 * over it. Each path ends in SetValue, which clamps, and a message follows only if the value
 * really moved. A press stays undecided until the pointer travels 3 pixels: then it becomes an
 * interaction of the base class, otherwise the release opens the editor. Formatting and parsing
 * are virtual, so a derived class can show the same number in another notation.
 */
#include "yului/controls/UI_HotTextNumber.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "yului/ui/Guard.h"
#include "yului/ui/NodeHostWidget.h"
#include "yului/ui/Theme.h"

namespace yului::controls {

namespace {

// The typing field: Return takes the text, Escape leaves it, losing the
// focus takes it.
class HotTextEditor : public QLineEdit {
 public:
  HotTextEditor(QWidget* parent, std::function<void(bool)> close)
      : QLineEdit(parent), close_(std::move(close)) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return Finish(true);
    if (event->key() == Qt::Key_Escape) return Finish(false);
    QLineEdit::keyPressEvent(event);
  }
  void focusOutEvent(QFocusEvent* event) override {
    QLineEdit::focusOutEvent(event);
    Finish(true);
  }

 private:
  // Runs the callback at most once. Hiding the field in CloseEditor can take its focus away and
  // bring a second Finish(true), which would otherwise follow an Escape. The explicit null is
  // needed because a moved-from std::function has no specified content.
  void Finish(bool take) {
    if (!close_) return;
    auto close = std::move(close_);
    close_ = nullptr;
    ui::Guarded([&] { close(take); });
  }
  std::function<void(bool)> close_;
};

}  // namespace

UI_HotTextNumber::UI_HotTextNumber() { SetWantsKeyboardFocus(true); }

UI_HotTextNumber::~UI_HotTextNumber() {
  // The QPointer is already null if Qt destroyed the field together with its parent widget.
  if (editor_) editor_->deleteLater();
}

void UI_HotTextNumber::SetValue(double value) {
  // std::clamp is undefined when the upper bound is below the lower one. With min 10 and max 5 the
  // range shrinks to 10.
  value = std::clamp(value, min_, std::max(min_, max_));
  if (value == value_) return;
  value_ = value;
  UI_Invalidate();
}

void UI_HotTextNumber::SetMinValue(double value) {
  min_ = value;
  // Pulls the current value into the new range without a message: a value of 3 becomes 5 when the
  // minimum rises to 5.
  SetValue(value_);
}

void UI_HotTextNumber::SetMaxValue(double value) {
  max_ = value;
  SetValue(value_);
}

void UI_HotTextNumber::SetDecimalPlaces(int places) {
  decimals_ = std::clamp(places, 0, 10);
  UI_Invalidate();
}

std::u16string UI_HotTextNumber::FormatValue(double value) const {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals_, value);
  std::u16string text;
  for (const char* c = buffer; *c; ++c) text += static_cast<char16_t>(*c);
  return text;
}

bool UI_HotTextNumber::ParseValue(const std::u16string& text, double& value) const {
  bool ok = false;
  double v = QString::fromStdU16String(text).trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(v)) return false;
  value = v;
  return true;
}

void UI_HotTextNumber::UI_Draw(drawbot::DrawContext& context) {
  ui::RectF r = UI_GetLocalRectF(false);
  ui::UI_Color color = UI_IsDisabled() ? ui::GetColor(232) : ui::GetColor(305);
  drawbot::FontP font = GetFont();
  std::u16string text = FormatValue(value_);
  context.DrawText(text, r.Inset(1, 0), font, color);
  if (!UI_IsDisabled()) {
    float w = std::min(font->MeasureText(text), r.width - 2);
    float y = r.height / 2 + font->GetAscent() / 2 + 2;
    context.DrawLine({1, y}, {1 + w, y}, color, 1);
  }
  DrawFocus(context);
}

bool UI_HotTextNumber::UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) {
  if (target != this || UI_IsDisabled()) return false;
  UI_ControlView::UI_DoMouseEvent(target, event);
  float x = event.GetLocalPoint(this).x;
  switch (event.GetAction()) {
    case ui::MouseEvent::kPress:
      if (event.GetButton() != ui::MouseEvent::kLeft) return false;
      pressed_ = true;
      pressX_ = x;
      // Drag steps are reckoned from this value, not from the last one shown.
      pressValue_ = value_;
      return true;
    case ui::MouseEvent::kDrag: {
      if (!pressed_) return true;
      float dx = x - pressX_;
      if (!IsInteracting()) {
        // Less than 3 pixels still counts as a click, so a slightly unsteady hand can open the
        // editor.
        if (std::fabs(dx) < 3) return true;
        BeginInteraction();
      }
      double step = event.GetModKey().IsSet(ui::modifier::kShift) ? shiftIncrement_ : increment_;
      // Using the whole distance from the press avoids adding up rounding errors. From 50, a move
      // of 7.4 pixels gives 57, or 120 with Shift at the default increments; pressing Shift midway
      // rescales the entire distance.
      ContinueInteraction(pressValue_ + std::round(dx) * step);
      return true;
    }
    case ui::MouseEvent::kRelease:
      if (!pressed_) return true;
      pressed_ = false;
      if (IsInteracting())
        CompleteInteraction();
      else if (UI_GetLocalRectF(false).Contains(event.GetLocalPoint(this)))
        OpenEditor();
      return true;
    default:
      return false;
  }
}

bool UI_HotTextNumber::UI_DoKeyboardEvent(ui::UI_Node* target, const ui::KeyboardEvent& event) {
  if (target != this || UI_IsDisabled()) return false;
  if (AbandonOnEscape(event)) {
    // Without this the release after Escape would count as a click and open the editor.
    pressed_ = false;
    return true;
  }
  if (event.GetAction() != ui::KeyboardEvent::kKeyDown || IsInteracting()) return false;
  double step = event.IsShift() ? shiftIncrement_ : increment_;
  double before = value_;
  switch (event.GetCode()) {
    case ui::keycode::kUp:
      SetValue(value_ + step);
      break;
    case ui::keycode::kDown:
      SetValue(value_ - step);
      break;
    case ui::keycode::kReturn:
      OpenEditor();
      return true;
    default:
      return false;
  }
  // At a limit the step is clamped away and nothing is sent.
  if (value_ != before) SendControlMessages();
  return true;
}

void UI_HotTextNumber::OpenEditor() {
  ui::Matrix m;
  ui::NodeHostWidget* host = UI_GetHostWidget(&m);
  if (!host || editor_) return;
  ui::RectF r = m.Map(UI_GetLocalRectF(false));
  ui::UI_NodeGuard keep(this);
  // The callback owns a copy of the guard, so the node is still held when the field closes later.
  auto* editor = new HotTextEditor(host, [this, keep](bool take) { CloseEditor(take); });
  editor->setGeometry(static_cast<int>(r.x), static_cast<int>(r.y), std::max(40, static_cast<int>(r.width)),
                      static_cast<int>(r.height));
  const int shownDecimals = decimals_;
  // FormatValue reads `decimals_`, so the editing precision is swapped in for this one call and
  // put back below. A FormatValue override that ignores `decimals_` is not affected.
  if (inPlaceDecimals_ >= 0) decimals_ = std::clamp(inPlaceDecimals_, 0, 10);
  editor->setText(QString::fromStdU16String(FormatValue(value_)));
  decimals_ = shownDecimals;
  editor->selectAll();
  editor->show();
  editor->setFocus(Qt::OtherFocusReason);
  editor_ = editor;
}

void UI_HotTextNumber::CloseEditor(bool take) {
  QPointer<QLineEdit> editor = editor_;
  // Cleared first, so IsEditing() is already false when the change handler runs.
  editor_ = nullptr;
  if (!editor) return;
  std::u16string text = editor->text().toStdU16String();
  editor->hide();
  editor->deleteLater();
  double value = 0;
  // Text that does not parse is dropped and the old value stays.
  if (take && ParseValue(text, value)) {
    double before = value_;
    SetValue(value);
    if (value_ != before) SendControlMessages();
  }
  // Asked for only now, as the handler may have moved the control out of its window; the host can
  // then be null.
  if (ui::NodeHostWidget* host = UI_GetHostWidget()) host->setFocus(Qt::OtherFocusReason);
}

}  // namespace yului::controls
