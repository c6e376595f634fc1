/*
 * Stacks a painted header strip over a content node that holds whatever view is placed in the
 * section. The setters only store their value and invalidate, and UI_Draw reads the stored texts
 * and pictures when it next paints. Resizing splits the height between the strip and the content.
 */
#include "yulmetadataui/MetadataSectionView.h"

#include "yului/drawbot/DrawContext.h"
#include "yului/ui/Theme.h"

namespace yulmetadataui {

MetadataSectionView::MetadataSectionView(std::u16string text, bool)
    : content_(new yului::ui::UI_Node), primary_(std::move(text)) {
  content_->SetID("ID_METADATA_SECTION_CONTENT");
  content_->UI_Show(true);
  ChildPushBack(content_);
}

void MetadataSectionView::SetPrimaryText(std::u16string text) {
  primary_ = std::move(text);
  UI_Invalidate();
}

void MetadataSectionView::SetSecondaryText(std::u16string text) {
  secondary_ = std::move(text);
  UI_Invalidate();
}

void MetadataSectionView::SetImages(yului::drawbot::ImageP first, yului::drawbot::ImageP second) {
  first_ = std::move(first);
  second_ = std::move(second);
  UI_Invalidate();
}

void MetadataSectionView::UI_SizeChanged(const yului::ui::RectF& r) {
  // The content gets the height left under the header, never below zero: a view 100 high leaves
  // 80, one 15 high leaves 0.
  content_->UI_SetLocalRectF({0, kHeaderHeight, r.width, std::max(0.f, r.height - kHeaderHeight)});
  // Each child fills the whole content area, so several children would lie on top of one another.
  for (const yului::ui::UI_NodeP& child : content_->UI_GetChildren())
    child->UI_SetLocalRectF({0, 0, r.width, std::max(0.f, r.height - kHeaderHeight)});
}

void MetadataSectionView::UI_Draw(yului::drawbot::DrawContext& context) {
  const yului::ui::RectF r = UI_GetLocalRectF(false);
  context.FillRect({0, 0, r.width, kHeaderHeight}, yului::ui::GetColor(280));
  float x = 4;
  const yului::drawbot::ImageP& image = yului::ui::GetIconType() != 0 ? second_ : first_;
  if (image) {
    context.DrawImage(image, {x, 2, 16, 16});
    // The texts start at x 24 beside a picture and at x 4 without one.
    x += 20;
  }
  yului::drawbot::SupplierInterface* supplier = context.GetSupplier();
  const yului::drawbot::FontP bold = supplier->NewFont(u"", 11, yului::drawbot::Font::kBold);
  const yului::drawbot::FontP plain = supplier->NewFont(u"", 11);
  const yului::ui::UI_Color ink = yului::ui::GetColor(325);
  context.DrawText(primary_, {x, 0, 60, kHeaderHeight}, bold, ink);
  context.DrawText(secondary_, {x + 40, 0, std::max(0.f, r.width - x - 44), kHeaderHeight}, plain, ink);
  context.FrameRect({0, 0, r.width, r.height}, yului::ui::GetColor(20));
  // Children are drawn last, so they paint over the frame line.
  UI_DrawChildren(context);
}

}  // namespace yulmetadataui
