#pragma once

#include <string>
#include <vector>

#include "Source/UI/CUserNotificationManager.h"
#include "yului/controls/UI_Popup.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/controls/UI_TextButton.h"
#include "yului/ui/UI_Dialog.h"
#include "yului/ui/UI_NodeBuilder.h"

namespace kelvra::ui {

// "Localization Testing": a translator calls up the status-line messages and
// a few box texts by number; the chosen text is shown in the dialog and
// posted to the status line at once, so its wording and length can be judged
// without the situation arising.
class UserMessages : public yului::ui::UI_Dialog, public CUserNotificationManager {
 public:
  explicit UserMessages(yului::drawbot::SupplierInterface* supplier, yului::ui::UI_Node* parent = nullptr);
  const char* UI_GetClassName() const override { return "kelvra::ui::UserMessages"; }

  bool UI_SupportsDrawbot() const override { return true; }
  bool UI_WantsKeyboardFocus() const override { return true; }
  void UI_SizeChanged(const yului::ui::RectF& localRect) override;

  // The 34 message texts, localised, in list order.
  const std::vector<std::u16string>& GetMessages() const { return messages_; }
  // The text of a popup entry (0 to 31).
  std::u16string EntryText(int entry) const;

 private:
  void FillMessages();
  void OnMessageChosen(const yului::controls::UI_ControlChangedMessage& message);

  yului::ui::UI_NodeMap nodes_;
  yului::ui::UI_NodeP root_;
  boost::intrusive_ptr<yului::controls::UI_StaticText> text_;
  boost::intrusive_ptr<yului::controls::UI_Popup> popup_;
  boost::intrusive_ptr<yului::controls::UI_TextButton> ok_;
  std::vector<std::u16string> messages_;
};

}  // namespace kelvra::ui
