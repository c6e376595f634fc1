/*
 * Shows child views inside a QScrollArea and translates between its integer scroll bars and float
 * rectangles. The children live in a host widget whose size follows content_. SetContentRect and a
 * size change resize only that host; UpdateScrollView also sets the bars' ranges, and ScrollTo
 * runs it before moving them. The offset is not stored here but read back from the bars.
 */
#include "yului/controls/UI_ScrollView.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "yului/ui/NodeHostWidget.h"
#include "yului/ui/Theme.h"

namespace yului::controls {

UI_ScrollView::UI_ScrollView() {
  auto* area = new QScrollArea;
  area->setFrameShape(QFrame::NoFrame);
  // With false, Qt leaves the host's size alone, so the resize calls in SizeContent and
  // UpdateScrollView decide it.
  area->setWidgetResizable(false);
  host_ = new ui::NodeHostWidget(this, nullptr);
  // The area takes ownership of the host; host_ is only a pointer to it.
  area->setWidget(host_);
  UI_SetOwnWidget(area, host_);
}

// The cast relies on the constructor having installed a QScrollArea as the own widget.
QScrollArea* UI_ScrollView::GetScrollArea() const { return static_cast<QScrollArea*>(UI_GetOwnWidget()); }

void UI_ScrollView::SetContentRect(const ui::RectF& rect) {
  content_ = rect;
  SizeContent();
}

void UI_ScrollView::SizeContent() {
  QScrollArea* area = GetScrollArea();
  if (!area || !host_) return;
  QSize viewport = area->viewport()->size();
  // The right edge counts, not the width, so the content's origin is included. Adding 0.5 rounds:
  // an edge at 300.6 gives 301, but a viewport 400 wide keeps the host at 400.
  int w = std::max(viewport.width(), static_cast<int>(content_.Right() + 0.5f));
  int h = std::max(viewport.height(), static_cast<int>(content_.Bottom() + 0.5f));
  host_->resize(w, h);
}

void UI_ScrollView::Visible(float* width, float* height) const {
  const ui::RectF frame = UI_GetLocalRectF();
  QScrollArea* area = GetScrollArea();
  const float bar = area ? static_cast<float>(area->style()->pixelMetric(QStyle::PM_ScrollBarExtent)) : 0;
  // A bar in one direction can make the other one needed: decide twice.
  bool across = content_.Right() > frame.width, down = content_.Bottom() > frame.height;
  // Example: a 100 by 100 frame, bars 15 thick, content edges at 95 and 150. At first only the
  // vertical bar is needed; it leaves a width of 85, which 95 exceeds, so both bars appear and 85
  // by 85 stays visible.
  across = content_.Right() > frame.width - (down ? bar : 0);
  down = content_.Bottom() > frame.height - (across ? bar : 0);
  *width = std::max(0.f, frame.width - (down ? bar : 0));
  *height = std::max(0.f, frame.height - (across ? bar : 0));
}

void UI_ScrollView::ScrollTo(ui::PointF offset) {
  if (QScrollArea* area = GetScrollArea()) {
    // The bars' ranges follow the content at once, before Qt lays the area
    // out, so an offset set now is not cut to an old range.
    UpdateScrollView();
    // The fraction is dropped, and the bar clamps the number to its range, so an offset past the
    // end stops at the end.
    area->horizontalScrollBar()->setValue(static_cast<int>(offset.x));
    area->verticalScrollBar()->setValue(static_cast<int>(offset.y));
  }
}

void UI_ScrollView::UpdateScrollView() {
  QScrollArea* area = GetScrollArea();
  if (!area || !host_) return;
  // The visible size from the view's own rectangle: Qt's viewport may not
  // have followed a new size yet, and a content sized to a stale, larger
  // viewport would bring up scroll bars with nothing to scroll.
  float w, h;
  Visible(&w, &h);
  host_->resize(std::max(static_cast<int>(w), static_cast<int>(content_.Right() + 0.5f)),
                std::max(static_cast<int>(h), static_cast<int>(content_.Bottom() + 0.5f)));
  // The largest offset is the content's edge less the visible size: an edge at 500 with 185
  // visible gives 315. Content that fits gets the range 0 to 0.
  area->horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(content_.Right() - w + 0.5f)));
  area->verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(content_.Bottom() - h + 0.5f)));
}

ui::RectF UI_ScrollView::GetViewableRectF() const {
  const ui::RectF frame = UI_GetLocalRectF(true);
  float w, h;
  Visible(&w, &h);
  return {frame.x, frame.y, w, h};
}

ui::RectF UI_ScrollView::GetViewedContentRectF() const {
  const ui::PointF offset = UI_GetScrollOffset();
  float w, h;
  Visible(&w, &h);
  return {offset.x, offset.y, w, h};
}

void UI_ScrollView::ScrollIntoView(const ui::RectF& rect, bool) {
  const ui::RectF shown = GetViewedContentRectF();
  // The far edges are handled first and the near edges last, so the near ones win for a large
  // rectangle. With 0 to 100 shown, a rectangle from 150 to 180 scrolls to 80; one from 150 to 300
  // first asks for 200, then settles on 150.
  ui::PointF to{shown.x, shown.y};
  if (rect.Right() > shown.Right()) to.x = rect.Right() - shown.width;
  if (rect.x < to.x) to.x = rect.x;
  if (rect.Bottom() > shown.Bottom()) to.y = rect.Bottom() - shown.height;
  if (rect.y < to.y) to.y = rect.y;
  ScrollTo(to);
}

void UI_ScrollView::NotifyWhenScrolled(std::function<void()> handler) {
  QScrollArea* area = GetScrollArea();
  if (!area) return;
  if (!scrolled_) {
    // The lambda reads scrolled_ when the signal arrives, so replacing a handler that is already
    // set needs no new connection.
    const auto call = [this](int) {
      if (scrolled_) scrolled_();
    };
    // With the area as context object, Qt drops the connection when the area is destroyed.
    QObject::connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, area, call);
    QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, area, call);
  }
  scrolled_ = std::move(handler);
}

void UI_ScrollView::NotifyWhenScrollChanges(std::function<void(int)> handler) {
  QScrollArea* area = GetScrollArea();
  if (!area) return;
  if (!changes_) {
    for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
      QObject::connect(bar, &QScrollBar::sliderPressed, area, [this] {
        if (changes_) changes_(0);
      });
      // Unlike valueChanged, sliderMoved comes only from a thumb being dragged, so ScrollTo does
      // not report here.
      QObject::connect(bar, &QScrollBar::sliderMoved, area, [this](int) {
        if (changes_) changes_(1);
      });
      QObject::connect(bar, &QScrollBar::sliderReleased, area, [this] {
        if (changes_) changes_(2);
      });
    }
  }
  changes_ = std::move(handler);
}

ui::PointF UI_ScrollView::UI_GetScrollOffset() const {
  QScrollArea* area = GetScrollArea();
  if (!area) return {};
  return {static_cast<float>(area->horizontalScrollBar()->value()),
          static_cast<float>(area->verticalScrollBar()->value())};
}

void UI_ScrollView::UI_SizeChanged(const ui::RectF& localRect) {
  ui::UI_SubView::UI_SizeChanged(localRect);
  SizeContent();
}

void UI_ScrollView::UI_Draw(drawbot::DrawContext& context) {
  context.FillRect(context.GetDirtyRect(), ui::GetColor(278));
  UI_DrawChildren(context);
}

}  // namespace yului::controls
