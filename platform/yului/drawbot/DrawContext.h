#pragma once

#include <QPainter>
#include <string>

#include "yului/drawbot/SupplierInterface.h"
#include "yului/ui/Geometry.h"
#include "yului/ui/UI_Color.h"

namespace yului::drawbot {

// Text placement of DrawText.
enum TextAlignment : int { kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2 };
// What DrawText does with text wider than its rectangle.
enum TextTruncation : int { kTruncateNone = 0, kTruncateMiddle = 1, kTruncateEnd = 2 };

// The surface a node draws on, in the node's own coordinates (the toolkit
// translates and clips it to the node before UI_Draw). Maps onto QPainter.
class DrawContext {
 public:
  DrawContext(QPainter& painter, SupplierInterface* supplier) : painter_(painter), supplier_(supplier) {}

  QPainter& GetPainter() { return painter_; }
  SupplierInterface* GetSupplier() const { return supplier_; }

  void Save() { painter_.save(); }
  void Restore() { painter_.restore(); }
  void Translate(float dx, float dy) { painter_.translate(dx, dy); }
  // Narrows the drawing to `rect` until the matching Restore.
  void ClipToRect(const ui::RectF& rect);

  void FillRect(const ui::RectF& rect, const ui::UI_Color& color);
  void FillRect(const ui::RectF& rect, const BrushP& brush);
  // A frame of `width` drawn inside `rect`.
  void FrameRect(const ui::RectF& rect, const ui::UI_Color& color, float width = 1);
  void FillRoundedRect(const ui::RectF& rect, float radius, const ui::UI_Color& color);
  void FillRoundedRect(const ui::RectF& rect, float radius, const BrushP& brush);
  void FrameRoundedRect(const ui::RectF& rect, float radius, const ui::UI_Color& color, float width = 1);
  void DrawLine(ui::PointF from, ui::PointF to, const ui::UI_Color& color, float width = 1);
  void FillEllipse(const ui::RectF& rect, const ui::UI_Color& color);
  void FrameEllipse(const ui::RectF& rect, const ui::UI_Color& color, float width = 1);
  void FillPath(const Path& path, const BrushP& brush);
  void StrokePath(const Path& path, const PenP& pen);

  // One line of text in `rect`, centred vertically.
  void DrawText(const std::u16string& text, const ui::RectF& rect, const FontP& font,
                const ui::UI_Color& color, int alignment = kAlignLeft, int truncation = kTruncateEnd);
  void DrawImage(const ImageP& image, const ui::RectF& dest, float opacity = 1);

  // Antialiased text and shapes (on by default).
  void SetTextRendering(bool smooth);

  // The part that needs drawing, in the current coordinates; nodes outside
  // it are skipped.
  const ui::RectF& GetDirtyRect() const { return dirty_; }
  void SetDirtyRect(const ui::RectF& rect) { dirty_ = rect; }

 private:
  QPainter& painter_;
  SupplierInterface* supplier_;
  ui::RectF dirty_{-1e9f, -1e9f, 2e9f, 2e9f};
};

}  // namespace yului::drawbot
