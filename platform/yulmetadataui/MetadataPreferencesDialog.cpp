/*
 * Builds a modal list of check boxes from the schemas it is given and turns the user's ticks into
 * edits of the caller's path set. While the rows are laid out, each box is stored beside its path
 * in a local list, which is the only link between what is on screen and the result. The set is
 * read to preset the boxes and is not touched again until the modal loop has ended with OK.
 */
#include "yulmetadataui/MetadataPreferencesDialog.h"

#include <memory>
#include <vector>

#include "yulcore/Localizer.h"
#include "yulcore/Utf16.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_ScrollView.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/controls/UI_TextButton.h"
#include "yului/ui/UI_Dialog.h"

namespace yulmetadataui {

namespace {

// The hook is a function-local static, so it is constructed on first use whatever the order of
// static initialisation. It starts empty, which is why the dialog tests it before calling.
std::function<yulmetadata::SchemaDefinitionPtr()>& ChangedHook() {
  static std::function<yulmetadata::SchemaDefinitionPtr()> hook;
  return hook;
}

// Labels starting with "$$$/" are looked up by the localizer and others are shown as they are. An
// empty label gives the fallback, so label "" with fallback "dc" shows "dc".
std::u16string Text(const std::string& label, const std::string& fallback) {
  if (label.rfind("$$$/", 0) == 0) return yulcore::config::Localize(label);
  return yulcore::ToUTF16(label.empty() ? fallback : label);
}

constexpr float kWidth = 420, kHeight = 460, kRow = 20;

}  // namespace

void SetMetadataPreferencesChangedHookForTesting(std::function<yulmetadata::SchemaDefinitionPtr()> hook) {
  ChangedHook() = std::move(hook);
}

bool DoMetadataPreferencesDialog(std::set<yulmetadata::Path>& paths,
                                 yului::drawbot::SupplierInterface* supplier, yului::ui::UI_Node* owner,
                                 std::set<yulmetadata::SchemaDefinitionPtr>& changed, const std::u16string&,
                                 const yulmetadata::SchemaDefinitions& schemas,
                                 const std::set<yulmetadata::Path>&, MetadataPreferencesCallback,
                                 MetadataPreferencesCallback) {
  boost::intrusive_ptr<yului::ui::UI_Dialog> dialog(new yului::ui::UI_Dialog(
      supplier, yulcore::config::Localize("$$$/MetadataDisplay/Title=Metadata Display"), {},
      {kWidth, kHeight}, false, owner));
  dialog->SetDialogName("metadatadisplay");
  boost::intrusive_ptr<yului::controls::UI_ScrollView> list(new yului::controls::UI_ScrollView);
  list->SetID("ID_METADATADISPLAY_LIST");
  list->UI_SetLocalRectF({12, 12, kWidth - 24, kHeight - 64});
  struct Tick {
    yulmetadata::Path path;
    boost::intrusive_ptr<yului::controls::UI_Checkbox> box;
  };
  std::vector<Tick> ticks;
  // The running top of the next row, in list coordinates. One schema with two leaves puts its
  // title at 0 and its boxes at 20 and 40, and leaves y at 60, which becomes the content height.
  float y = 0;
  for (const auto& schema : schemas) {
    if (!schema) continue;
    boost::intrusive_ptr<yului::controls::UI_StaticText> title(new yului::controls::UI_StaticText);
    title->SetValue(Text(schema->label, schema->prefix));
    title->SetFontStyleName("Bold");
    title->UI_SetLocalRectF({0, y, kWidth - 40, kRow});
    list->ChildPushBack(title);
    y += kRow;
    for (const yulmetadata::Path& path : yulmetadata::DescendantLeafPaths(*schema)) {
      const auto definition = yulmetadata::PathEntryDefinition(*schema, path);
      boost::intrusive_ptr<yului::controls::UI_Checkbox> box(new yului::controls::UI_Checkbox);
      box->SetID("ID_CHECK_" + schema->prefix + "_" + path.entry_name);
      box->SetText(Text(definition ? definition->label : std::string(), path.entry_name));
      box->SetValue(paths.contains(path) ? 1 : 0);
      box->UI_SetLocalRectF({16, y, kWidth - 56, kRow});
      list->ChildPushBack(box);
      ticks.push_back({path, box});
      y += kRow;
    }
  }
  list->SetContentRect({0, 0, kWidth - 40, y});
  boost::intrusive_ptr<yului::controls::UI_TextButton> ok(new yului::controls::UI_TextButton),
      cancel(new yului::controls::UI_TextButton);
  ok->SetID("ID_BTN_OK");
  ok->SetText(yulcore::config::Localize("$$$/Dialog/OK=OK"));
  // OK starts at 420 - 12 - 80 = 328 and Cancel at 420 - 12 - 168 = 240, leaving 8 between them.
  // Both sit at y 420, below the list's lower edge at 408.
  ok->UI_SetLocalRectF({kWidth - 12 - 80, kHeight - 40, 80, 24});
  cancel->SetID("ID_BTN_CANCEL");
  cancel->SetText(yulcore::config::Localize("$$$/Dialog/Cancel=Cancel"));
  cancel->UI_SetLocalRectF({kWidth - 12 - 168, kHeight - 40, 80, 24});
  for (const yului::ui::UI_NodeP& node :
       {yului::ui::UI_NodeP(list), yului::ui::UI_NodeP(cancel), yului::ui::UI_NodeP(ok)})
    dialog->ChildPushBack(node);
  dialog->SetButtons(ok, cancel);
  if (dialog->RunModal() != 1) return false;
  // Boxes are applied one by one instead of replacing the set, so a path in it that no given
  // schema lists has no box and stays.
  for (const Tick& tick : ticks) {
    if (tick.box->GetValue() != 0)
      paths.insert(tick.path);
    else
      paths.erase(tick.path);
  }
  // A null schema from the hook is dropped, so it adds no null entry to the changed set.
  if (ChangedHook())
    if (auto schema = ChangedHook()()) changed.insert(schema);
  return true;
}

}  // namespace yulmetadataui
