#pragma once

#include <array>
#include <cstdint>

#include "Source/UI/Dialogs/DialogBase.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "yului/controls/UI_HotTextNumber.h"
#include "yului/controls/UI_TextButton.h"

namespace kelvra::ui {

// "Break Out Scene": how many placeholders of each shot size to make after
// each selected item. Every change of a field goes into its preference at
// once, Reset sets all eight to 0, and Cancel puts back the counts the
// preferences had when the dialog opened. Each field takes 0 to 100 whole
// placeholders. Modal, UI thread.
class MultiplePlaceholdersDialog : public DialogBase {
 public:
  // The preference keys of the eight fields, in the dialog's own order.
  static constexpr std::array<const char*, 8> kKeys = {
      "PlaceholdersUnspecified", "PlaceholdersExtremeCU", "PlaceholdersCU",         "PlaceholdersExtremeWide",
      "PlaceholdersWide",        "PlaceholdersMedium",    "PlaceholdersMediumWide", "PlaceholdersMediumCU"};
  static constexpr double kMaxCount = 100;

  explicit MultiplePlaceholdersDialog(yului::ui::UI_Node* parent,
                                      yului::drawbot::SupplierInterface* supplier = nullptr);
  ~MultiplePlaceholdersDialog() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::MultiplePlaceholdersDialog"; }

  // Every key, Return and Escape included, reaches the focused field first.
  bool UI_DoPreKeyboardEvent(yului::ui::UI_Node*, const yului::ui::KeyboardEvent&) { return false; }

  // The field of a key of kKeys (null without the layout).
  yului::controls::UI_HotTextNumber* GetField(std::size_t index) const { return fields_[index].get(); }
  std::uint32_t GetCount(std::size_t index) const { return counts_[index].Get(); }

 private:
  using UInt = qd::property::Property<std::uint32_t, qd::property::kTypeUInt32>;

  void WireControls();
  void OnFieldChanged(const yului::controls::UI_ControlChangedMessage& message);
  void OnReset();
  void OnPostClose(int response);

  std::array<UInt, 8> counts_;
  std::array<std::uint32_t, 8> saved_{};
  std::array<boost::intrusive_ptr<yului::controls::UI_HotTextNumber>, 8> fields_;
  boost::intrusive_ptr<yului::controls::UI_TextButton> reset_, ok_, cancel_;
};

}  // namespace kelvra::ui
