#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "yului/controls/UI_StaticText.h"
#include "yului/controls/UI_TextButton.h"
#include "yului/sharedui/YULWelcomeItem.h"
#include "yului/ui/UI_Dialog.h"

namespace yului::utility {
class ResourceManager;
}

namespace yului::sharedui {

// The welcome screen of a program: a banner picture, the program's actions
// (each a picture and a label) on the left, the recently used documents on
// the right, a footer picture with the exit button. Choosing an action or a
// recent document ends the dialog with the action's id (ExecDlog returns
// it); an action with a handler runs it and leaves the dialog open. Keys
// given with AddKeyCommand choose their action. Escape is ignored; the
// window's close ends the dialog with the cancel response, which is no
// action. It holds off its owner's content but not the owner's close
// button. Its dialog name is "welcome".
class YULWelcomeDlog : public ui::UI_Dialog {
 public:
  // The key action of AddKeyCommand: the key is pressed.
  static constexpr int kKeyPressed = 2;
  // Text truncation of the recent list: 0 at the end, 2 in the middle.
  static constexpr int kTruncateMiddle = 2;
  static constexpr float kWidth = 560;
  static constexpr float kHeight = 372;

  YULWelcomeDlog(utility::ResourceManager* resources, drawbot::SupplierInterface* supplier,
                 std::u16string title, const std::string& topPicture, const std::string& bottomPicture,
                 std::u16string exitText, std::u16string recentLabel, ui::UI_Node* parent);
  const char* UI_GetClassName() const override { return "yului::sharedui::YULWelcomeDlog"; }

  // An action that ends the dialog with `id`.
  void AddAction(int id, std::u16string label, const std::string& picture);
  // An action that runs `handler` and leaves the dialog open.
  void AddAction(std::u16string label, const std::string& picture, std::function<void()> handler);
  // The id the exit button ends the dialog with.
  void SetExitAction(int id) { exitId_ = id; }
  void AddKeyCommand(ui::KeyboardCode key, int keyAction, ui::Modifiers modifiers, int id);
  // The recent documents as (title, full path); choosing one ends the
  // dialog with `id`, and GetSelectedMRUItem then gives its path.
  using MRUEntry = std::pair<std::u16string, std::u16string>;
  void SetMRUList(std::vector<MRUEntry> entries, int id, int truncation);
  std::u16string GetSelectedMRUItem() const { return selected_; }

  // Runs the dialog over its owner (see OS_Dialog::RunOverOwner); the id of
  // the action chosen.
  int ExecDlog() { return RunOverOwner(); }

  void UI_Draw(drawbot::DrawContext& context) override;
  bool UI_DoKeyboardEvent(ui::UI_Node* target, const ui::KeyboardEvent& event) override;
  void OnCancel() override {}

 private:
  void Layout();

  struct Key {
    ui::KeyboardCode key;
    ui::Modifiers modifiers;
    int id;
  };
  utility::ResourceManager* resources_;
  drawbot::ImageP top_;
  drawbot::ImageP bottom_;
  std::vector<boost::intrusive_ptr<YULWelcomeItem>> actions_;
  std::vector<boost::intrusive_ptr<YULWelcomeItem>> recent_;
  boost::intrusive_ptr<controls::UI_StaticText> recentLabel_;
  boost::intrusive_ptr<controls::UI_TextButton> exit_;
  std::vector<Key> keys_;
  int exitId_ = 0;
  std::u16string selected_;
};

}  // namespace yului::sharedui
