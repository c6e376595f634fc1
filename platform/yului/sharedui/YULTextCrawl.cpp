/*
 * Scrolls wrapped text with a repeating timer: a tick advances offset_ and asks for a redraw, and
 * drawing derives the text's top from that offset. TextHeight must use the same font, width and
 * flags as UI_Draw, or the wrap point would not match what is shown.
 */
#include "yului/sharedui/YULTextCrawl.h"

#include <QFontMetricsF>
#include <QPainter>

#include "yului/drawbot/DrawContext.h"
#include "yului/drawbot/Font.h"
#include "yului/ui/UI_NodeManager.h"

namespace yului::sharedui {

namespace {

QString Lines(const std::u16string& text) {
  QString s = QString::fromStdU16String(text);
  s.replace(QStringLiteral("^n"), QStringLiteral("\n"));
  return s;
}

}  // namespace

YULTextCrawl::YULTextCrawl() { SetCrawling(true); }

YULTextCrawl::~YULTextCrawl() { SetCrawling(false); }

void YULTextCrawl::SetCrawling(bool on) {
  // A timer_ of 0 means stopped, so repeated calls never install a second timer. Stopping keeps
  // offset_, and a restart resumes there.
  if (on && timer_ == 0) {
    timer_ = ui::UI_NodeManager::Get().GetUniqueTimerID();
    UI_InstallTimer(kStepSeconds, timer_);
  } else if (!on && timer_ != 0) {
    UI_RemoveTimer(timer_);
    timer_ = 0;
  }
}

float YULTextCrawl::TextHeight() const {
  ui::RectF r = UI_GetLocalRectF(false);
  QFontMetricsF metrics(GetFont()->GetQFont());
  return static_cast<float>(
      metrics
          .boundingRect(QRectF(0, 0, r.width, 100000), Qt::TextWordWrap | Qt::AlignHCenter, Lines(GetText()))
          .height());
}

void YULTextCrawl::UI_DoTimerNotify(std::uint32_t id) {
  if (id != timer_) return;
  // The text starts below the bottom edge and crawls until it has left the top.
  offset_ += 1;
  // With a height of 100 and text 60 tall, offset 160 puts the top at -60, just out of sight, and
  // the next step returns to 0.
  if (offset_ > UI_GetLocalRectF(false).height + TextHeight()) offset_ = 0;
  UI_Invalidate();
}

void YULTextCrawl::UI_Draw(drawbot::DrawContext& context) {
  ui::RectF r = UI_GetLocalRectF(false);
  context.Save();
  context.ClipToRect(r);
  QPainter& painter = context.GetPainter();
  painter.setFont(GetFont()->GetQFont());
  painter.setPen((color_ ? *color_ : TextColor()).ToQColor());
  float top = r.height - offset_;
  painter.drawText(QRectF(r.x, r.y + top, r.width, TextHeight() + 2), Qt::TextWordWrap | Qt::AlignHCenter,
                   Lines(GetText()));
  context.Restore();
  UI_DrawChildren(context);
}

}  // namespace yului::sharedui
