/*
 * Edits eight placeholder counts that live in the preferences while the dialog is open.
 * WireControls ties each number field to the count and the saved value of the same index, so the
 * field table, the keys and the arrays share one order. Edits reach the preferences through
 * OnFieldChanged and OnReset without waiting for OK. OnPostClose therefore has nothing to store on
 * OK and writes the saved counts back on any other response.
 */
#include "Source/UI/Dialogs/MultiplePlaceholdersDialog.h"

#include <algorithm>
#include <cmath>

#include "Source/UI/CAppProps.h"
#include "Source/UI/FindControl.h"
#include "Source/UI/WorkspaceAccess.h"
#include "framework/appprops/AppPropsDefaults.h"
#include "framework/property/Atom.h"
#include "model/Localize.h"
#include "yului/controls/UI_StaticText.h"

namespace kelvra::ui {

namespace {

using yului::controls::UI_ControlChangedMessage;

constexpr const char* kTitle =
    "$$$/MultiplePlaceholdersDialog/MultiplePlaceholdersDialogTitle=Break Out Scene";

// The layout ids of the fields and the labels of the sized ones, in the
// order of kKeys; the unspecified field keeps its layout label.
struct Field {
  const char* id;
  const char* label;
};
// WireControls indexes this table up to the size of fields_, so it needs one entry for each key; a
// shorter table would be read past its end.
constexpr Field kFields[] = {
    {"ID_HOTXT_UNSPECIFIED", nullptr},
    {"ID_HOTXT_EXTREMECU", "$$$/MultipleDuplicatePlaceholdersDlg/ExtremeCloseUp=ECU (Extreme Closeup)"},
    {"ID_HOTXT_CU", "$$$/MultipleDuplicatePlaceholdersDlg/CloseUp=CU (Closeup)"},
    {"ID_HOTXT_EXTREMEWIDE", "$$$/MultipleDuplicatePlaceholdersDlg/ExtremeWide=EWS (Extreme Wide Shot)"},
    {"ID_HOTXT_WIDE", "$$$/MultipleDuplicatePlaceholdersDlg/Wide=WS (Wide Shot)"},
    {"ID_HOTXT_MEDIUM", "$$$/MultipleDuplicatePlaceholdersDlg/Medium=MS (Medium Shot)"},
    {"ID_HOTXT_MEDIUMWIDE", "$$$/MultipleDuplicatePlaceholdersDlg/MediumWide=MWS (Medium Wide Shot)"},
    {"ID_HOTXT_MEDIUMCU", "$$$/MultipleDuplicatePlaceholdersDlg/MediumCloseUp=MCU (Medium Closeup)"},
};

}  // namespace

// A null supplier falls back to the one the dialogs share. Each count is bound to its key in the
// application's property set, with the registered default for that key.
MultiplePlaceholdersDialog::MultiplePlaceholdersDialog(yului::ui::UI_Node* parent,
                                                       yului::drawbot::SupplierInterface* supplier)
    : DialogBase(supplier != nullptr ? supplier : DialogSupplier(), kTitle, parent),
      counts_{
          UInt(QDGetAtom(kKeys[0], true), appProps::DefaultUInt32(kKeys[0]), appProps->application.Get()),
          UInt(QDGetAtom(kKeys[1], true), appProps::DefaultUInt32(kKeys[1]), appProps->application.Get()),
          UInt(QDGetAtom(kKeys[2], true), appProps::DefaultUInt32(kKeys[2]), appProps->application.Get()),
          UInt(QDGetAtom(kKeys[3], true), appProps::DefaultUInt32(kKeys[3]), appProps->application.Get()),
          UInt(QDGetAtom(kKeys[4], true), appProps::DefaultUInt32(kKeys[4]), appProps->application.Get()),
          UInt(QDGetAtom(kKeys[5], true), appProps::DefaultUInt32(kKeys[5]), appProps->application.Get()),
          UInt(QDGetAtom(kKeys[6], true), appProps::DefaultUInt32(kKeys[6]), appProps->application.Get()),
          UInt(QDGetAtom(kKeys[7], true), appProps::DefaultUInt32(kKeys[7]), appProps->application.Get())} {
  BuildLayout("MultiplePlaceholdersDialog");
  if (content_) WireControls();
  SetPostCloseCallback([this](int response) { OnPostClose(response); });
}

MultiplePlaceholdersDialog::~MultiplePlaceholdersDialog() = default;

void MultiplePlaceholdersDialog::WireControls() {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    // A node of another class under a field's id is a broken layout: the
    // toolkit's "Invalid type conversion." error.
    fields_[i] = FindControl<yului::controls::UI_HotTextNumber>(nodes_, kFields[i].id);
    // Taken before the test for a missing field, because OnReset and OnPostClose write all the
    // counts, including those without a field.
    saved_[i] = counts_[i].Get();
    if (!fields_[i]) continue;
    fields_[i]->SetMinValue(0);
    fields_[i]->SetMaxValue(kMaxCount);
    fields_[i]->SetValue(static_cast<double>(counts_[i].Get()));
    // The label's id is the field's with a suffix: "ID_HOTXT_CU" goes with "ID_HOTXT_CU_LABEL". A
    // label missing from the layout is passed over.
    if (kFields[i].label != nullptr)
      if (auto label =
              FindControl<yului::controls::UI_StaticText>(nodes_, std::string(kFields[i].id) + "_LABEL"))
        label->SetValue(Localize(kFields[i].label));
    fields_[i]->NotifyWhenChanged(
        [this](const UI_ControlChangedMessage& message) { OnFieldChanged(message); });
  }
  reset_ = FindControl<yului::controls::UI_TextButton>(nodes_, "ID_BTN_RESET");
  ok_ = FindControl<yului::controls::UI_TextButton>(nodes_, "ID_BTN_OK");
  cancel_ = FindControl<yului::controls::UI_TextButton>(nodes_, "ID_BTN_CANCEL");
  if (reset_) reset_->NotifyWhenChanged([this](const UI_ControlChangedMessage&) { OnReset(); });
  SetButtons(ok_, cancel_);
}

void MultiplePlaceholdersDialog::OnFieldChanged(const UI_ControlChangedMessage& message) {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    // One handler serves all the fields, so the message's node decides which count changes.
    if (!fields_[i] || message.GetNode() != fields_[i]) continue;
    // Whole placeholders only: 2.9 makes 2, and the field shows what is
    // kept rather than the 3 it would round to.
    const double value = std::clamp(std::trunc(fields_[i]->GetValue()), 0.0, kMaxCount);
    // The clamp has to come before this cast, since converting a negative double to an unsigned
    // type is undefined. 120 is stored as 100 and -3 as 0.
    counts_[i] = static_cast<std::uint32_t>(value);
    // Written back only when it differs, so a SetValue that reports a change of its own finds
    // equal values the next time and goes no further.
    if (fields_[i]->GetValue() != value) fields_[i]->SetValue(value);
  }
}

void MultiplePlaceholdersDialog::OnReset() {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i]) fields_[i]->SetValue(0);
    // Set directly and outside the field test, so the reset reaches a count whose field is missing
    // and does not depend on SetValue reporting a change.
    counts_[i] = 0u;
  }
}

void MultiplePlaceholdersDialog::OnPostClose(int response) {
  // 1 is the one response that keeps the edits.
  if (response == 1) return;
  for (std::size_t i = 0; i < counts_.size(); ++i) counts_[i] = saved_[i];
}

}  // namespace kelvra::ui
