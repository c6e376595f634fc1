#pragma once

#include <cstdint>
#include <string>

#include "Source/UI/CAppPropsManager.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/controls/UI_TextButton.h"
#include "yului/ui/UI_ArchivedDialog.h"

namespace kelvra::ui {

// A modal question about one item with two buttons and an "apply to all"
// check box whose state is a preference: the layout's "ID_BTN_UPDATE_DATA"
// answers 0 (this one) or 1 (all, when ticked), "ID_BTN_SKIP_CLIP" 2 or 3.
// Closing it any other way answers 3. The layout names the item in the
// static text `nameId`.
class ApplyToAllWarningDialog : public yului::ui::UI_ArchivedDialog, public appProps::CAppPropsManager {
 public:
  int RunModal() override;

 protected:
  ApplyToAllWarningDialog(const char* layout, std::u16string title, const char* preference,
                          std::uint32_t preferenceDefault, const char* nameId, const std::u16string& name);
  std::int32_t Answer() const { return answer_; }

 private:
  using UInt = qd::property::Property<std::uint32_t, qd::property::kTypeUInt32>;
  void OnButtonChanged(yului::controls::UI_TextButton* button);
  void OnControlChanged();
  bool ApplyToAllTicked() const;

  UInt applyToAllPreference_;
  boost::intrusive_ptr<yului::controls::UI_TextButton> skip_;
  boost::intrusive_ptr<yului::controls::UI_TextButton> update_;
  boost::intrusive_ptr<yului::controls::UI_Checkbox> applyToAll_;
  boost::intrusive_ptr<yului::controls::UI_StaticText> message_;
  boost::intrusive_ptr<yului::controls::UI_StaticText> name_;
  std::int32_t answer_ = 3;
};

}  // namespace kelvra::ui
