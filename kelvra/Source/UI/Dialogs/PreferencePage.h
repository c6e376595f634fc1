#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Source/UI/CAppPropsManager.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "yulcore/CheckedCast.h"
#include "yului/dialogs/UI_ArchivedPageBase.h"
#include "yului/drawbot/SupplierInterface.h"

namespace yului::controls {
class UI_Checkbox;
class UI_RadioButton;
class UI_TextEdit;
}  // namespace yului::controls

namespace kelvra::ui {

class App;

// What the pages of the Preferences dialog share: the page built from its
// layout, the preferences object, the controls found by id, the group
// titles, the custom base-name fields and the usage events. A page shows
// keys of the preferences in its controls and writes them back at OK; a
// control missing from the layout is skipped and its key keeps its value.
// UI thread only.
class PreferencePage : public yului::dialogs::UI_ArchivedPageBase, public appProps::CAppPropsManager {
 public:
  using UInt = qd::property::Property<std::uint32_t, qd::property::kTypeUInt32>;
  using UInt8 = qd::property::Property<std::uint8_t, qd::property::kTypeUInt8>;
  using Float = qd::property::Property<float, qd::property::kTypeFloat32>;
  using Text = qd::property::WideStringMember;

  PreferencePage(yului::drawbot::SupplierInterface* supplier, yului::utility::ResourceManager* resources,
                 const char* layoutName, std::uint32_t pageId, const char* pageNameKey, App* app,
                 const yului::ui::UI_NodeFactory& factory = {});

  // The control of the page's layout with `id` as a T: null when the layout
  // has no such id; a node of another class raises "Invalid type
  // conversion.".
  template <class T>
  boost::intrusive_ptr<T> FindPageControl(std::string_view id) const {
    return yulcore::utility::CheckedCast<T>(GetNodeForID(std::string(id)));
  }

 protected:
  qd::property::IPropertySet* ApplicationSet() const;
  qd::property::IPropertySet* AnalyzerSet() const;

  // Leaves a gap in the outline box's frame behind its title, as wide as
  // the title's text measured in its own font and 10 more; the title gets
  // that width. `left` and `top` place the gap in the box, or in the page
  // when `inPage`.
  void FitGroupTitle(std::string_view boxId, std::string_view labelId, float left, float top,
                     bool inPage = false);

  // The checkbox `id`, on when `key` holds 1, taking the keyboard focus; a
  // click changes nothing before OK. Null when the layout has none.
  boost::intrusive_ptr<yului::controls::UI_Checkbox> SetUpCheckbox(std::string_view id, const UInt& key);

  // A usage event of the "Application" category; nothing without the
  // running application.
  static void LogEvent(const char* action, const char* label);

  // The custom base-name rule for an edit of `field` (change kind 1 only):
  // a text other than the last accepted one switches `custom` on and
  // `others` off, then a text with a character file names cannot hold puts
  // the last accepted text back with the caret one place left.
  static void OnCustomNameEdited(yului::controls::UI_TextEdit* field, yului::controls::UI_RadioButton* custom,
                                 std::initializer_list<yului::controls::UI_RadioButton*> others,
                                 std::u16string& lastAccepted);

  yului::drawbot::SupplierInterface* supplier_;
  App* app_;
};

// Takes `text` back to `lastAccepted` when it holds a character that file
// names cannot (true then); else `text` becomes the last accepted text.
bool RejectIllegalBaseName(std::u16string& text, std::u16string& lastAccepted);

// A custom base name as the preferences store it: up to the first NUL, at
// most 1023 units, never ending in the first half of a surrogate pair.
std::u16string StoredBaseName(std::u16string_view text);

}  // namespace kelvra::ui
