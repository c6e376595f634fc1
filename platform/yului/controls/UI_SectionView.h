#pragma once

#include <functional>
#include <vector>

#include "yului/controls/UI_ControlView.h"

namespace yului::controls {

// A titled section that opens and closes: a header (disclosure triangle
// and label) above its content, which is its children. Closed, the
// content is hidden and the section is as tall as its header. A click on
// the header (when the user may toggle it) sends the changed message.
class UI_SectionView : public UI_ControlView {
 public:
  const char* UI_GetClassName() const override { return "yului::controls::UI_SectionView"; }

  void SetOpened(bool opened);
  bool GetOpened() const { return opened_; }
  void SetHeaderHeight(float height);
  float GetHeaderHeight() const { return header_; }
  void SetUserCanToggle(bool can) { userToggles_ = can; }
  void SetShowBorder(bool show) { border_ = show; }
  void SetContentColor(const ui::UI_Color& color) { content_ = color; }
  // The header's label.
  void SetLabel(std::u16string label) { SetText(std::move(label)); }
  // Told after the user opened or closed the section (and after SetOpened
  // changed it), with the section.
  using OpenedStateChangedFunction = std::function<void(UI_SectionView&)>;
  void AddOpenedStateChangedCallback(OpenedStateChangedFunction callback) {
    openedChanged_.push_back(std::move(callback));
  }
  // The area below the header where the content lies.
  ui::RectF GetContentRect() const;

  // The content is laid out below the header: a child added at y moves to
  // header height + y.
  void UI_ChildAdded(ui::UI_Node* child) override;
  void UI_Draw(drawbot::DrawContext& context) override;
  ui::UI_Node* UI_HitTest(ui::PointF localPoint) override;
  bool UI_DoMouseEvent(ui::UI_Node* target, const ui::MouseEvent& event) override;

 private:
  void ShowContent();
  bool opened_ = true;
  float header_ = 18;
  bool userToggles_ = true;
  bool border_ = true;
  ui::UI_Color content_{0, 0, 0, 0};
  std::vector<OpenedStateChangedFunction> openedChanged_;
};

}  // namespace yului::controls
