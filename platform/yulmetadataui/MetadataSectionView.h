#pragma once
// A titled section over a metadata view: a header with a picture, a bold
// primary text and a secondary text (the selection's state), and the
// content view below it.

#include <string>

#include "yului/drawbot/ImageInterface.h"
#include "yului/ui/UI_Node.h"

namespace yulmetadataui {

class MetadataSectionView : public yului::ui::UI_Node {
 public:
  static constexpr float kHeaderHeight = 20;

  MetadataSectionView(std::u16string text, bool);
  const char* UI_GetClassName() const override { return "yulmetadataui::MetadataSectionView"; }

  yului::ui::UI_Node* GetContentView() const { return content_.get(); }
  void SetPrimaryText(std::u16string text);
  void SetSecondaryText(std::u16string text);
  const std::u16string& GetPrimaryText() const { return primary_; }
  const std::u16string& GetSecondaryText() const { return secondary_; }
  // The picture drawn in the header (the first; the second for a light theme).
  void SetImages(yului::drawbot::ImageP first, yului::drawbot::ImageP second);

  void UI_SizeChanged(const yului::ui::RectF& localRect) override;
  void UI_Draw(yului::drawbot::DrawContext& context) override;

 private:
  yului::ui::UI_NodeP content_;
  std::u16string primary_, secondary_;
  yului::drawbot::ImageP first_, second_;
};

}  // namespace yulmetadataui
