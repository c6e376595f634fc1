#pragma once

#include "Source/UI/UserNotificationReceiver.h"
#include "yului/controls/UI_OutlineBox.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/drawbot/SupplierInterface.h"
#include "yului/ui/UI_Container.h"
#include "yului/utility/ResourceManager.h"

namespace kelvra::ui {

// The one-line status strip of the Field Monitor panel: shows the current
// status-line message in its colours, bold at emphasis 2.
class UserNotifications_View : public yului::ui::UI_SubView, public UserNotificationsUIListener {
 public:
  // Listens to the application's status line from construction to destruction.
  explicit UserNotifications_View(UserNotificationReceiver& statusLine);
  ~UserNotifications_View() override;

  const char* UI_GetClassName() const override { return "kelvra::ui::UserNotifications_View"; }

  // Builds the layout "UserNotifications" and finds its controls (a missing
  // one is left out).
  void Initialize(yului::utility::ResourceManager& resources, yului::drawbot::SupplierInterface* supplier);

  void UI_Draw(yului::drawbot::DrawContext& context) override;
  void UI_SizeChanged(const yului::ui::RectF& localRect) override;

  void UserNotificationChanged(UserNotificationReceiver* current) override;

  const yului::ui::UI_Color& GetBackgroundColor() const { return background_; }

 private:
  UserNotificationReceiver& statusLine_;
  yului::ui::UI_NodeP layout_;
  boost::intrusive_ptr<yului::controls::UI_StaticText> text_;
  boost::intrusive_ptr<yului::controls::UI_OutlineBox> outline_;
  // The text's edges inside the box's as the layout places them (left, top,
  // right, bottom), kept at every size.
  yului::ui::RectF textInset_;
  yului::ui::UI_Color background_{0.8f, 0, 0, 1.0f};
  bool paintBackground_ = false;
};

}  // namespace kelvra::ui
