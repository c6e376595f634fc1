#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Source/UI/ShortcutField.h"
#include "yului/controls/UI_Popup.h"
#include "yului/controls/UI_TextButton.h"
#include "yului/ui/UI_ArchivedDialog.h"
#include "zul/ui/UIMultiTreeList.h"
#include "zul/ui/UIMultiTreeListController.h"
#include "zul/uisupport/KeyCommand.h"

namespace kelvra::ui {

// "Edit Keyboard Shortcuts": works on the live key mappings of the key
// command manager. The user picks a shortcut set, browses the commands by
// category, sees, removes and assigns their shortcuts, saves the mappings
// as a new set or deletes one. OK writes the mappings to the current set's
// file (the default set is read-only and has none); Cancel puts back the
// mappings and the set that were current when the dialog opened. The caller
// reads the current set name afterwards.
class ShortcutDialog : public yului::ui::UI_ArchivedDialog, public zul::UIMultiTreeListController {
 public:
  ShortcutDialog(std::u16string setName, std::vector<std::uint8_t> defaultKeyMap);
  const char* UI_GetClassName() const override { return "kelvra::ui::ShortcutDialog"; }

  int RunModal() override;
  const std::u16string& GetSetName() const { return setName_; }

  // The tree's controller.
  std::u16string GetCellText(zul::UIMultiTreeListNode& node, std::uint32_t column) override;
  void OnSelectionChanged(zul::UIMultiTreeList& list) override;

  // The text keys of the dialog's own messages.
  static constexpr const char* kAlreadyInUseKey =
      "$$$/kelvra/ui/ShortcutDialog/ShortcutAlreadyInUse=The selected shortcut is already in use. Would you "
      "like "
      "to overwrite the existing keyboard shortcut?";
  static constexpr const char* kDeleteKey =
      "$$$/kelvra/ui/ShortcutDialog/DeleteShortcutSet=Are you sure you want to delete the current shortcut "
      "set? "
      "This cannot be undone.";
  static constexpr const char* kExistsKey =
      "$$$/kelvra/ui/ShortcutDialog/ShortCutSetAlreadyExists=A shortcut set with the entered name already "
      "exists.";
  static constexpr const char* kCouldNotSaveKey =
      "$$$/kelvra/ui/ShortcutDialog/CouldNotSaveShortcutSet=Could not save shortcut set.";

 private:
  void FillSetPopup();
  void PopulateTree();
  void RefreshShortcutPopup();
  void ShowSelectedShortcut();
  void UpdateButtons();
  void OnSetChanged();
  void OnAssign();
  void AssignShortcut();
  void OnRemove();
  void OnSaveAs();
  void OnDelete();
  // Saves the live mappings as "Custom" (or the first free "Custom N") and
  // makes it current; false when that failed.
  bool CreateCustomSet();
  // Saves the live mappings as a new set and makes it current; false (with
  // a message) when it could not.
  bool SaveSetAs(const std::u16string& name);
  // The selected command, or 0 when none (or a category) is selected.
  zul::uisupport::CommandID SelectedCommand() const;
  void ShowOK(const char* key);
  bool AskYesNo(const char* key, int icon);

  zul::UIMultiTreeListNodeP selected_;
  bool shortcutEntered_ = false;
  // The tree is being refilled: its selection changes are the program's own.
  bool populating_ = false;
  boost::intrusive_ptr<yului::controls::UI_Popup> setPopup_;
  boost::intrusive_ptr<yului::controls::UI_TextButton> saveAsButton_;
  boost::intrusive_ptr<yului::controls::UI_TextButton> deleteButton_;
  boost::intrusive_ptr<ShortcutField> shortcutField_;
  boost::intrusive_ptr<yului::controls::UI_TextButton> assignButton_;
  boost::intrusive_ptr<yului::controls::UI_TextButton> clearButton_;
  boost::intrusive_ptr<zul::UIMultiTreeList> tree_;
  std::vector<std::u16string> categories_;
  boost::intrusive_ptr<yului::controls::UI_Popup> shortcutPopup_;
  std::vector<std::u16string> setFileNames_;
  std::vector<std::uint8_t> mappingsAtOpening_;
  std::vector<std::uint8_t> defaultKeyMap_;
  std::u16string setNameAtOpening_;
  std::u16string setName_;
  std::vector<zul::uisupport::KeyCommand> shortcuts_;
};

}  // namespace kelvra::ui
