#include "yului/controls/UI_ScrollView.h"

#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "yului/ui/NodeHostWidget.h"
#include "yului/ui/Theme.h"

namespace yului::controls {

UI_ScrollView::UI_ScrollView() {
  auto* area = new QScrollArea;
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(false);
  host_ = new ui::NodeHostWidget(this, nullptr);
  area->setWidget(host_);
  UI_SetOwnWidget(area, host_);
}

QScrollArea* UI_ScrollView::GetScrollArea() const { return static_cast<QScrollArea*>(UI_GetOwnWidget()); }

void UI_ScrollView::SetContentRect(const ui::RectF& rect) {
  content_ = rect;
  SizeContent();
}

void UI_ScrollView::SizeContent() {
  QScrollArea* area = GetScrollArea();
  if (!area || !host_) return;
  QSize viewport = area->viewport()->size();
  int w = std::max(viewport.width(), static_cast<int>(content_.Right() + 0.5f));
  int h = std::max(viewport.height(), static_cast<int>(content_.Bottom() + 0.5f));
  host_->resize(w, h);
}

void UI_ScrollView::ScrollTo(ui::PointF offset) {
  if (QScrollArea* area = GetScrollArea()) {
    area->horizontalScrollBar()->setValue(static_cast<int>(offset.x));
    area->verticalScrollBar()->setValue(static_cast<int>(offset.y));
  }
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
