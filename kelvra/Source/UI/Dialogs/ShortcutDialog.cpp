/*
 * Edits the program's live key mappings and keeps them as named set files. The mappings in
 * KeyCommandManager are the working copy: choosing a set loads it into them, assigning and
 * removing change them directly, and the tree and the shortcut popup are read from them.
 * FillSetPopup starts the refresh chain, which runs through PopulateTree and RefreshShortcutPopup
 * to UpdateButtons. Because edits are live, the constructor saves the mappings first and RunModal
 * loads them back unless the dialog ends with OK. An empty set name stands for the read-only
 * default set.
 */
#include "Source/UI/Dialogs/ShortcutDialog.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Source/UI/KeyMaps.h"
#include "Source/UI/ShortcutText.h"
#include "Source/UI/WorkspaceAccess.h"
#include "model/Localize.h"
#include "yulcore/ClientInfo.h"
#include "yulcore/Contract.h"
#include "yului/dialogs/UI_MessageBox.h"
#include "yului/ui/CheckedNodeCast.h"
#include "zul/uisupport/CommandRegistry.h"
#include "zul/uisupport/KeyCommandManager.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui {

namespace {

using yului::ui::CheckedNodeCast;
using zul::uisupport::CommandID;
using zul::uisupport::CommandRegistry;
using zul::uisupport::KeyCommand;
using zul::uisupport::KeyCommandManager;
namespace button = yului::dialogs::button;

constexpr const char* kTitleKey =
    "$$$/kelvra/ui/ShortcutDialog/EditKeyboardShortcuts=Edit Keyboard Shortcuts";
constexpr const char* kDefaultSetKey = "$$$/kelvra/ui/ShortcutDialog/DefaultSet=Default Set (read-only)";
constexpr const char* kCustomSetKey = "$$$/kelvra/ui/ShortcutDialog/CustomSet=Custom";
constexpr const char* kCustomSetNumberKey = "$$$/kelvra/ui/ShortcutDialog/CustomSetWithNumber=Custom @SETNUM";
constexpr const char* kShortcutSetKey = "$$$/kelvra/ui/ShortcutDialog/ShortcutSet=Shortcut Set";
constexpr const char* kNameKey = "$$$/kelvra/ui/ShortcutDialog/Name=Name:";
constexpr const char* kShortcutsKey = "$$$/kelvra/ui/ShortcutDialog/Shortcuts=Shortcuts";
constexpr const char* kColumnKeys[] = {
    "$$$/zul/sharedui/ShortcutDialog/xml/Command=Command",
    "$$$/zul/sharedui/ShortcutDialog/xml/Shortcut=Shortcut",
    "$$$/zul/sharedui/ShortcutDialog/xml/Description=Description",
};

// The search goes on behind the inserted text, so a replacement that contains `what` is not
// replaced again. `what` must not be empty: an empty string is found at every position and the
// loop would not end.
std::u16string ReplaceAll(std::u16string text, const std::u16string& what, const std::u16string& with) {
  for (std::size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// With the error code nothing is thrown for a failed query; a path that cannot be examined counts
// as absent.
bool Exists(const std::u16string& path) {
  std::error_code ec;
  return std::filesystem::exists(yulcore::ToUTF8(path), ec);
}

// The set names of the Shortcuts folder, from its files "<name>.xml" (the
// extension in lower case, as the program writes it), in name order. Files
// whose title could not be a set name are left out.
std::vector<std::u16string> SetFilesIn(const std::u16string& folder) {
  std::vector<std::u16string> names;
  std::error_code ec;
  // A folder that cannot be opened gives an empty list, and an error on the way ends the loop with
  // the names found so far.
  for (std::filesystem::directory_iterator it(yulcore::ToUTF8(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::u16string file = yulcore::ToUTF16(it->path().filename().string());
    // The size test keeps the subtraction from wrapping around and also drops a file named just
    // ".xml".
    if (file.size() <= 4 || file.compare(file.size() - 4, 4, u".xml") != 0) continue;
    if (!KeyMaps::IsValidSetName(file.substr(0, file.size() - 4))) continue;
    // The name keeps its extension here; FillSetPopup cuts it off for display.
    names.push_back(file);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// `setName` is the set to open with, empty for the default one. `defaultKeyMap` is a buffer
// LoadKeyMappingsFromBuffer can read; it is loaded whenever no set file is chosen or the chosen
// one fails to load.
ShortcutDialog::ShortcutDialog(std::u16string setName, std::vector<std::uint8_t> defaultKeyMap)
    : UI_ArchivedDialog(DialogSupplier(), zul::utility::GetResourceManager(), "ShortcutDialog",
                        Localize(kTitleKey), MainWindowNode()),
      defaultKeyMap_(std::move(defaultKeyMap)),
      setNameAtOpening_(setName),
      setName_(std::move(setName)) {
  using namespace yului::controls;
  // The code below uses these controls without a null test, so the layout has to contain each of
  // the ids.
  setPopup_ = CheckedNodeCast<UI_Popup>(GetNodeForID("SetPopup"));
  saveAsButton_ = CheckedNodeCast<UI_TextButton>(GetNodeForID("SaveAsButton"));
  deleteButton_ = CheckedNodeCast<UI_TextButton>(GetNodeForID("DeleteButton"));
  shortcutField_ = CheckedNodeCast<ShortcutField>(GetNodeForID("ShortcutField"));
  assignButton_ = CheckedNodeCast<UI_TextButton>(GetNodeForID("AssignButton"));
  clearButton_ = CheckedNodeCast<UI_TextButton>(GetNodeForID("ClearButton"));
  tree_ = CheckedNodeCast<zul::UIMultiTreeList>(GetNodeForID("TreeListView"));
  shortcutPopup_ = CheckedNodeCast<UI_Popup>(GetNodeForID("ShortcutPopup"));
  SetButtons(CheckedNodeCast<UI_TextButton>(GetNodeForID("OkButton")),
             CheckedNodeCast<UI_TextButton>(GetNodeForID("CancelButton")));

  tree_->SetController(this);
  // The order of the keys fixes the column numbers GetCellText answers: 0 command, 1 shortcut, 2
  // description.
  for (const char* key : kColumnKeys) tree_->AddColumn(Localize(key));

  setPopup_->NotifyWhenChanged([this](const UI_ControlChangedMessage&) { OnSetChanged(); });
  saveAsButton_->NotifyWhenChanged([this](const UI_ControlChangedMessage&) { OnSaveAs(); });
  deleteButton_->NotifyWhenChanged([this](const UI_ControlChangedMessage&) { OnDelete(); });
  clearButton_->NotifyWhenChanged([this](const UI_ControlChangedMessage&) { OnRemove(); });
  assignButton_->NotifyWhenChanged([this](const UI_ControlChangedMessage&) { OnAssign(); });
  shortcutField_->NotifyWhenChanged([this](const UI_ControlChangedMessage&) {
    // Assign stays disabled until the field has reported a change; UpdateButtons reads this flag.
    shortcutEntered_ = true;
    UpdateButtons();
  });
  shortcutPopup_->NotifyWhenChanged([this](const UI_ControlChangedMessage&) { ShowSelectedShortcut(); });

  // Has to come before FillSetPopup, which replaces the live mappings; a later copy would leave
  // Cancel with nothing to go back to.
  KeyCommandManager::Get().SaveKeyMappingsToBuffer(mappingsAtOpening_);
  FillSetPopup();
}

void ShortcutDialog::FillSetPopup() {
  setPopup_->DeleteAllItems();
  // Runs parallel to the popup's items: entry 0 is the default set and has no file, entry 1 is the
  // first set file.
  setFileNames_.assign(1, u"");
  setPopup_->AddItem(Localize(kDefaultSetKey));
  int selected = 0;
  if (KeyMaps::MakeSetsFolder()) {
    for (const std::u16string& file : SetFilesIn(KeyMaps::SetsFolder())) {
      std::u16string title = file.substr(0, file.size() - 4);
      setFileNames_.push_back(file);
      setPopup_->AddItem(title);
      // The file was just appended, so its index is the size less one. Without a match the default
      // set stays selected.
      if (title == setName_) selected = static_cast<int>(setFileNames_.size()) - 1;
    }
  }
  // Loading replaces every live mapping. A set whose file cannot be read
  // shows the default mappings (its name stays current, so OK writes them).
  KeyCommandManager& keys = KeyCommandManager::Get();
  // For index 0 the file load is not tried at all, and the default buffer below is used.
  bool loaded = selected > 0 &&
                keys.LoadKeyMappings(KeyMaps::SetsFolder() + u"/" + setFileNames_[std::size_t(selected)]);
  if (!loaded) keys.LoadKeyMappingsFromBuffer(defaultKeyMap_);
  // Set before UpdateButtons runs, which decides from this value whether the set can be deleted.
  setPopup_->SetValue(selected);
  // The program's own mappings are in no set file; they come back after
  // every load.
  KeyMaps::AddProgramMappings();
  PopulateTree();
  UpdateButtons();
}

void ShortcutDialog::PopulateTree() {
  // The command selected before stays selected in the new tree; its records
  // and shortcuts are read afresh from the mappings now live.
  CommandID keep = SelectedCommand();
  // Makes OnSelectionChanged return at once while rows are removed and selected here; otherwise it
  // could act on a half-built tree and pull the keyboard focus into the shortcut field.
  populating_ = true;
  tree_->SetController(this);
  tree_->RemoveAllItems();
  selected_.reset();
  categories_.clear();
  std::vector<zul::UIMultiTreeListNodeP> categoryNodes;
  zul::UIMultiTreeListNodeP reselect;
  CommandRegistry& registry = CommandRegistry::Get();
  for (CommandID id : registry.GetCommandIDs()) {
    std::u16string display = registry.GetDisplayName(id);
    // Display names have the form category, dot, command: "File.Save" goes under "File" as "Save".
    // The first dot splits, and a command without one is not listed.
    std::size_t dot = display.find(u'.');
    if (dot == std::u16string::npos) continue;
    std::u16string category = display.substr(0, dot);
    auto found = std::find(categories_.begin(), categories_.end(), category);
    // For a new category the search ends at end(), so this is the old size, which is the index the
    // push_back below gives it. It is worked out first because push_back can invalidate the
    // iterator.
    std::size_t index = static_cast<std::size_t>(found - categories_.begin());
    if (found == categories_.end()) {
      categories_.push_back(category);
      // A category node carries its index in categories_ as data, while a command node carries its
      // command id; IsCategory has to be asked before the number is used.
      zul::UIMultiTreeListNodeP node(
          new zul::UIMultiTreeListNode(tree_.get(), static_cast<std::int64_t>(index), true));
      node->SetCategory(true);
      tree_->AddItem(node);
      categoryNodes.push_back(node);
    }
    zul::UIMultiTreeListNodeP command(
        new zul::UIMultiTreeListNode(tree_.get(), id, false, categoryNodes[index].get()));
    tree_->AddItem(command);
    if (id == keep) reselect = command;
  }
  tree_->SizeColumnToContents(0, 30);
  tree_->SizeColumnToContents(1);
  tree_->SizeColumnToContents(2);
  if (reselect) {
    // The new tree's category is opened so that the reselected command can be seen.
    if (auto* parent = reselect->GetParentNode()) parent->SetOpened(true);
    tree_->SelectRow(reselect.get());
    // Set by hand, since OnSelectionChanged ignores the selection while the tree is being filled.
    selected_ = reselect;
  }
  populating_ = false;
  RefreshShortcutPopup();
}

// Each call works the text out anew and stores nothing, which is why a Redraw is enough to show a
// changed shortcut. An empty text is handed to the tree as one space.
std::u16string ShortcutDialog::GetCellText(zul::UIMultiTreeListNode& node, std::uint32_t column) {
  std::u16string text;
  if (node.IsCategory()) {
    std::size_t index = static_cast<std::size_t>(node.GetData());
    if (column == 0 && index < categories_.size()) text = categories_[index];
  } else {
    CommandID id = static_cast<CommandID>(node.GetData());
    CommandRegistry& registry = CommandRegistry::Get();
    if (column == 0) {
      std::u16string display = registry.GetDisplayName(id);
      std::size_t dot = display.find(u'.');
      // Takes what follows the same first dot that PopulateTree splits at, so category and command
      // together give the full name.
      if (dot != std::u16string::npos) text = display.substr(dot + 1);
    } else if (column == 1) {
      text = GetCommandShortcutList(id);
    } else if (column == 2) {
      std::string name;
      bool repeatable = false;
      // A failed lookup may not leave a partial description behind.
      if (!registry.CommandLookup(id, name, text, repeatable)) text.clear();
    }
  }
  return text.empty() ? u" " : text;
}

void ShortcutDialog::OnSelectionChanged(zul::UIMultiTreeList& list) {
  if (populating_) return;
  selected_ = list.GetFirstSelectedNode();
  RefreshShortcutPopup();
  // The next key pressed then goes into the field as the new shortcut, without a click on it.
  shortcutField_->UI_GainKeyboardFocus();
}

// 0 means no command: either nothing or a category is selected. Callers test for it before they
// touch the mappings.
CommandID ShortcutDialog::SelectedCommand() const {
  return selected_ && !selected_->IsCategory() ? static_cast<CommandID>(selected_->GetData()) : 0;
}

void ShortcutDialog::RefreshShortcutPopup() {
  shortcuts_.clear();
  shortcutPopup_->DeleteAllItems();
  if (CommandID command = SelectedCommand()) {
    std::vector<KeyCommand> list;
    KeyCommandManager::Get().GetShortcutList(command, list);
    for (const KeyCommand& k : list) {
      // A repeatable command has a second mapping for the same key, added by AssignShortcut;
      // listing it would show the shortcut twice. Skipped records are in neither list, so popup
      // index and shortcuts_ index stay equal.
      if (k.GetIsRepeat()) continue;
      shortcuts_.push_back(k);
      shortcutPopup_->AddItem(KeyCommandManager::GetShortcutString(k.GetKeyboardCode(), k.GetModifiers()));
    }
  }
  // With no shortcuts the value is -1, on which ShowSelectedShortcut empties the field and
  // UpdateButtons disables the clear button.
  shortcutPopup_->SetValue(shortcuts_.empty() ? -1 : 0);
  ShowSelectedShortcut();
  UpdateButtons();
}

void ShortcutDialog::ShowSelectedShortcut() {
  int index = shortcutPopup_->GetValue();
  if (index >= 0 && static_cast<std::size_t>(index) < shortcuts_.size())
    shortcutField_->SetShortcut(shortcuts_[std::size_t(index)].GetKeyboardCode(),
                                shortcuts_[std::size_t(index)].GetModifiers());
  else
    shortcutField_->SetShortcut(0, {});
}

void ShortcutDialog::UpdateButtons() {
  bool node = selected_ != nullptr;
  yului::ui::KeyboardCode key = 0;
  yului::ui::Modifiers modifiers;
  bool hasKey = shortcutField_->GetShortcut(key, modifiers);
  shortcutField_->UI_SetDisabled(!node);
  // Needs a selected node, a change reported by the field and a key in it. The shortcut shown for
  // a newly selected command does not have to be assigned again.
  assignButton_->UI_SetDisabled(!(node && shortcutEntered_ && hasKey));
  clearButton_->UI_SetDisabled(!(node && shortcutPopup_->GetValue() >= 0));
  saveAsButton_->UI_SetDisabled(false);
  // Item 0 is the default set, which has no file to delete.
  deleteButton_->UI_SetDisabled(setPopup_->GetValue() <= 0);
  shortcutPopup_->UI_SetDisabled(shortcutPopup_->GetItems().empty());
}

void ShortcutDialog::OnSetChanged() {
  int index = setPopup_->GetValue();
  // Item 0 shows a localized label, not a set name, so it is turned into the empty name that
  // stands for the default set.
  setName_ = index <= 0 ? std::u16string() : setPopup_->GetValueString();
  FillSetPopup();
}

void ShortcutDialog::OnAssign() {
  if (setPopup_->GetValue() <= 0) {
    // Making the custom set reloads the mappings and the tree, which also
    // shows the command's first shortcut in the field: the key the user
    // pressed is kept across it.
    yului::ui::KeyboardCode key = 0;
    yului::ui::Modifiers modifiers;
    shortcutField_->GetShortcut(key, modifiers);
    bool entered = shortcutEntered_;
    // The default set cannot be changed, so without a custom set nothing is assigned; SaveSetAs
    // has already told the user why.
    if (!CreateCustomSet()) return;
    shortcutField_->SetShortcut(key, modifiers);
    // Put back after SetShortcut, so the state is the one from before the reload.
    shortcutEntered_ = entered;
  }
  AssignShortcut();
}

void ShortcutDialog::AssignShortcut() {
  CommandID command = SelectedCommand();
  yului::ui::KeyboardCode key = 0;
  yului::ui::Modifiers modifiers;
  if (command == 0 || !shortcutField_->GetShortcut(key, modifiers)) return;
  KeyCommandManager& keys = KeyCommandManager::Get();
  CommandRegistry& registry = CommandRegistry::Get();
  bool goAhead = true;
  for (CommandID other : registry.GetCommandIDs()) {
    if (other == command) continue;
    std::vector<KeyCommand> list;
    keys.GetShortcutList(other, list);
    // Key and modifiers alone decide; a repeat mapping of another command counts as a conflict
    // too.
    bool holds = std::any_of(list.begin(), list.end(), [&](const KeyCommand& k) {
      return k.GetKeyboardCode() == key && k.GetModifiers() == modifiers;
    });
    if (holds) goAhead = AskYesNo(kAlreadyInUseKey, yului::dialogs::icon::kStop);
  }
  if (!goAhead) return;
  // The plain and the repeat mapping of this key are both taken away before they are added, so
  // assigning a key the command already has does not double it.
  keys.RemoveKeyMapping(command, key, modifiers, KeyCommandManager::kKeyDown, nullptr, false, false);
  keys.RemoveKeyMapping(command, key, modifiers, KeyCommandManager::kKeyDown, nullptr, true, false);
  keys.AddKeyMapping(command, key, modifiers, KeyCommandManager::kKeyDown, nullptr, false, false);
  std::string name;
  std::u16string description;
  bool repeatable = false;
  if (!registry.CommandLookup(command, name, description, repeatable)) {
    yulcore::debug::ReportInputContractViolation(
        "registry.CommandLookup(cmdID, commandName, description, repeatable)", __FILE__, __LINE__);
    return;
  }
  // A repeatable command gets a second mapping for the same key, with the repeat flag set.
  if (repeatable)
    keys.AddKeyMapping(command, key, modifiers, KeyCommandManager::kKeyDown, nullptr, true, false);
  tree_->Redraw();
  // Cleared before RefreshShortcutPopup, whose last step sets the buttons from this flag.
  shortcutEntered_ = false;
  tree_->SizeColumnToContents(1);
  RefreshShortcutPopup();
}

void ShortcutDialog::OnRemove() {
  CommandID command = SelectedCommand();
  int index = shortcutPopup_->GetValue();
  bool chosen = index >= 0 && static_cast<std::size_t>(index) < shortcuts_.size();
  // Copied before CreateCustomSet, because that refills the popup and rebuilds shortcuts_, after
  // which the index could mean another record.
  KeyCommand record = chosen ? shortcuts_[std::size_t(index)] : KeyCommand();
  // Removing from the default set first makes a custom set, as in OnAssign; if that fails, the
  // mappings stay as they are.
  if (setPopup_->GetValue() <= 0 && !CreateCustomSet()) return;
  if (command == 0 || !chosen) return;
  KeyCommandManager::Get().RemoveKeyMapping(command, record.GetKeyboardCode(), record.GetModifiers(),
                                            KeyCommandManager::kKeyDown, nullptr, false, false);
  shortcutEntered_ = false;
  tree_->Redraw();
  tree_->SizeColumnToContents(1);
  RefreshShortcutPopup();
}

// Tries the plain name, then numbers from 1 until the popup has no such item: with "Custom" and
// "Custom 1" taken, the new set is "Custom 2".
bool ShortcutDialog::CreateCustomSet() {
  std::u16string name = Localize(kCustomSetKey);
  const std::vector<std::u16string>& items = setPopup_->GetItems();
  for (int n = 1; std::find(items.begin(), items.end(), name) != items.end(); ++n)
    name = ReplaceAll(Localize(kCustomSetNumberKey), u"@SETNUM", yulcore::ToUTF16(std::to_string(n)));
  return SaveSetAs(name);
}

bool ShortcutDialog::SaveSetAs(const std::u16string& name) {
  if (!KeyMaps::IsValidSetName(name) || !KeyMaps::MakeSetsFolder()) {
    ShowOK(kCouldNotSaveKey);
    return false;
  }
  // An existing set is refused, not overwritten; only OK in RunModal writes over the current set's
  // file.
  std::u16string file = KeyMaps::SetFile(name);
  if (Exists(file)) {
    ShowOK(kExistsKey);
    return false;
  }
  if (!KeyCommandManager::Get().SaveKeyMappings(file)) {
    ShowOK(kCouldNotSaveKey);
    return false;
  }
  // Set before FillSetPopup, which uses it to select the new set and then loads the mappings from
  // the file just written.
  setName_ = name;
  FillSetPopup();
  return true;
}

void ShortcutDialog::OnSaveAs() {
  // Serves as the suggestion in the input box and receives what the user typed. If the box is
  // cancelled, nothing is saved.
  std::u16string name = Localize(kShortcutsKey);
  if (yului::dialogs::SimpleInputBox(DialogSupplier(), Localize(kShortcutSetKey), Localize(kNameKey), name,
                                     this))
    SaveSetAs(name);
}

void ShortcutDialog::OnDelete() {
  if (!AskYesNo(kDeleteKey, yului::dialogs::icon::kCaution)) return;
  if (!KeyMaps::IsValidSetName(setName_)) return;
  std::u16string file = KeyMaps::SetFile(setName_);
  std::error_code ec;
  // If the folder or the file is gone or the removal fails, the current set, the popup and the
  // live mappings stay as they were.
  if (!Exists(KeyMaps::SetsFolder()) || !Exists(file) || !std::filesystem::remove(yulcore::ToUTF8(file), ec))
    return;
  // The empty name makes FillSetPopup fall back to the default set.
  setName_.clear();
  FillSetPopup();
}

// The message belongs to this dialog while it is open. RunModal also calls this after the dialog
// has closed, and the main window is then the parent.
void ShortcutDialog::ShowOK(const char* key) {
  yului::dialogs::messagebox::Messagebox(
      DialogSupplier(), yulcore::config::GetClientName(), Localize(key), button::kOK, button::kOK,
      yului::dialogs::icon::kStop, IsOpen() ? static_cast<yului::ui::UI_Node*>(this) : MainWindowNode());
}

// Closing the box in any way other than Yes counts as no.
bool ShortcutDialog::AskYesNo(const char* key, int icon) {
  return yului::dialogs::messagebox::Messagebox(
             DialogSupplier(), yulcore::config::GetClientName(), Localize(key), button::kYes | button::kNo,
             button::kYes, icon,
             IsOpen() ? static_cast<yului::ui::UI_Node*>(this) : MainWindowNode()) == button::kYes;
}

int ShortcutDialog::RunModal() {
  int response = UI_ArchivedDialog::RunModal();
  KeyCommandManager& keys = KeyCommandManager::Get();
  // The edits are already live, so OK has only the file left to write; if that fails, the user is
  // told but the response and the live mappings stay.
  if (response == yului::ui::UI_DialogViewContainer::kOK) {
    // The default set (the empty name) is read-only: it has no file.
    if (!setName_.empty()) {
      bool saved = KeyMaps::IsValidSetName(setName_) && KeyMaps::MakeSetsFolder() &&
                   keys.SaveKeyMappings(KeyMaps::SetFile(setName_));
      if (!saved) ShowOK(kCouldNotSaveKey);
    }
  } else {
    // Brings back the mappings alone: set files made or deleted while the dialog was open stay
    // that way.
    keys.LoadKeyMappingsFromBuffer(mappingsAtOpening_);
    KeyMaps::AddProgramMappings();
    // The name goes back together with the mappings, so the two still describe the same set after
    // a cancel.
    setName_ = setNameAtOpening_;
  }
  return response;
}

}  // namespace kelvra::ui
