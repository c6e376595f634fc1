/*
 * Gives preference pages their common helpers: access to the property sets, group titles cut into
 * box frames, check boxes bound to a key, and the rules for custom base names. A page looks its
 * controls up by id, and the helpers that do so return early when one is absent. For base names,
 * OnCustomNameEdited polices each edit through RejectIllegalBaseName, with the last accepted text
 * held by the caller between edits. StoredBaseName then trims a name to what the preferences can
 * hold.
 */
#include "Source/UI/Dialogs/PreferencePage.h"

#include <algorithm>
#include <cmath>

#include "KWBFoundation/PathUtils.h"
#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "model/Localize.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_OutlineBox.h"
#include "yului/controls/UI_RadioButton.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/controls/UI_TextEdit.h"

namespace kelvra::ui {

PreferencePage::PreferencePage(yului::drawbot::SupplierInterface* supplier,
                               yului::utility::ResourceManager* resources, const char* layoutName,
                               std::uint32_t pageId, const char* pageNameKey, App* app,
                               const yului::ui::UI_NodeFactory& factory)
    : UI_ArchivedPageBase(supplier, resources, yulcore::ToUTF16(layoutName), pageId, Localize(pageNameKey),
                          factory),
      supplier_(supplier),
      app_(app) {}

qd::property::IPropertySet* PreferencePage::ApplicationSet() const { return appProps->application.Get(); }

qd::property::IPropertySet* PreferencePage::AnalyzerSet() const { return appProps->analyzer.Get(); }

void PreferencePage::FitGroupTitle(std::string_view boxId, std::string_view labelId, float left, float top,
                                   bool inPage) {
  auto box = FindPageControl<yului::controls::UI_OutlineBox>(boxId);
  auto label = FindPageControl<yului::controls::UI_StaticText>(labelId);
  if (!box || !label) return;
  const std::u16string family = label->GetFont()->GetQFont().family().toStdU16String();
  yului::drawbot::FontP font = supplier_->NewFont(family, label->GetTextSize(), 0);
  // The fraction is dropped after the margin is added: a text measuring 52.6 gives a width of 62.
  const float width = std::trunc(font->MeasureText(label->GetValue()) + 10);
  if (inPage) {
    // The gap's place given in the page: the box's own coordinates start at
    // its place in the page.
    for (yului::ui::UI_Node* node = box.get(); node != nullptr && node != this; node = node->UI_GetParent()) {
      // Each step takes off the offset of one node, from the box up to but not including this
      // page. With left 40, a box at 12 inside a panel at 20 gets 8.
      const yului::ui::RectF r = node->UI_GetLocalRectF(true);
      left -= r.x;
      top -= r.y;
    }
    left = std::max(left, 0.0f);
    top = std::max(top, 0.0f);
  }
  box->SetClipRect({left, top, width, 12});
  // Only the width changes; the title keeps its place and height.
  yului::ui::RectF frame = label->UI_GetLocalRectF(true);
  frame.width = width;
  label->UI_SetLocalRectF(frame);
}

boost::intrusive_ptr<yului::controls::UI_Checkbox> PreferencePage::SetUpCheckbox(std::string_view id,
                                                                                 const UInt& key) {
  auto box = FindPageControl<yului::controls::UI_Checkbox>(id);
  if (!box) return box;
  box->SetValue(key.Get() == 1u ? 1 : 0);
  box->NotifyWhenChanged([](const yului::controls::UI_ControlChangedMessage&) {});
  box->SetWantsKeyboardFocus(true);
  return box;
}

void PreferencePage::LogEvent(const char* action, const char* label) {
  // Being static, this asks for the running application instead of using app_.
  if (App* app = App::Get()) app->LogUsageEvent("Application", action, label, 0, 0);
}

void PreferencePage::OnCustomNameEdited(yului::controls::UI_TextEdit* field,
                                        yului::controls::UI_RadioButton* custom,
                                        std::initializer_list<yului::controls::UI_RadioButton*> others,
                                        std::u16string& lastAccepted) {
  std::u16string text = field->GetValue();
  // Compared before RejectIllegalBaseName runs, since that call makes an accepted text the last
  // accepted one. A text about to be rejected switches the radio buttons as well.
  if (custom != nullptr && custom->GetValue() == 0 && text != lastAccepted) {
    custom->SetValue(1);
    for (yului::controls::UI_RadioButton* other : others)
      if (other != nullptr) other->SetValue(0);
  }
  // The selection is read before SetValue replaces the text. With the caret at 5 after an illegal
  // character was typed, it goes back to 4; at 0 it stays there.
  int start = 0, end = 0;
  field->GetSelection(start, end);
  if (RejectIllegalBaseName(text, lastAccepted)) {
    field->SetValue(text);
    field->SetSelection(std::max(start - 1, 0), std::max(end - 1, 0));
  }
}

bool RejectIllegalBaseName(std::u16string& text, std::u16string& lastAccepted) {
  // The copy serves only for the verdict. A rejected edit is undone as a whole, not stored with
  // the bad characters taken out.
  std::u16string cleaned = text;
  if (KWB::PathUtils::RemoveIllegalFileNameCharacters(cleaned)) {
    text = lastAccepted;
    return true;
  }
  lastAccepted = text;
  return false;
}

std::u16string StoredBaseName(std::u16string_view text) {
  constexpr std::size_t kMaxUnits = 1023;
  // Without a NUL, find gives npos and the whole text is kept.
  text = text.substr(0, text.find(u'\0'));
  if (text.size() <= kMaxUnits) return std::u16string(text);
  // The last unit kept is at 1022. If it is the first half of a pair, its partner at 1023 would be
  // lost, so the cut moves down to 1022 units.
  std::size_t cut = kMaxUnits;
  // The preferences file cannot hold half a surrogate pair.
  if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
  return std::u16string(text.substr(0, cut));
}

}  // namespace kelvra::ui
