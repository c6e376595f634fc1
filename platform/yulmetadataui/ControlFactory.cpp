/*
 * Picks a toolkit control for a primitive type and wraps it in an editor that translates between
 * the control's value and the metadata text form. Each editor subscribes to its control when built
 * and, on a change, passes the kind of change and the text read back from the control to the
 * caller's function. Text and number editors also report the phases of an interactive change,
 * while check boxes and pop-ups report completed changes alone.
 */
#include "yulmetadataui/ControlFactory.h"

#include <cmath>
#include <cstdlib>

#include "yulcore/Utf16.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_ControlChangedMessage.h"
#include "yului/controls/UI_HotTextNumber.h"
#include "yului/controls/UI_Popup.h"
#include "yului/controls/UI_TextEdit.h"

namespace yulmetadataui {

namespace {

using yulmetadata::PrimitiveType;
namespace yc = yului::controls;

class TextEditor : public PropertyEditor {
 public:
  explicit TextEditor(ControlFactory::ChangeFunction changed) : edit_(new yc::UI_TextEdit) {
    // The callback captures this, so the editor must outlive every notification, even though
    // others may hold the control through Node(). An empty change function is allowed and simply
    // not called.
    edit_->NotifyWhenChangedInteractively([this, changed](const yc::UI_InteractiveControlChangedMessage& m) {
      if (changed) changed(m.GetChangeMessage(), GetText());
    });
  }
  yului::ui::UI_NodeP Node() const override { return edit_; }
  std::string GetText() const override { return yulcore::ToUTF8(edit_->GetValue()); }
  void SetText(const std::string& text) override { edit_->SetValue(yulcore::ToUTF16(text)); }

 private:
  boost::intrusive_ptr<yc::UI_TextEdit> edit_;
};

class NumberEditor : public PropertyEditor {
 public:
  NumberEditor(int decimals, ControlFactory::ChangeFunction changed) : number_(new yc::UI_HotTextNumber) {
    number_->SetDecimalPlaces(decimals);
    // Values within these limits fit a long long with plenty of room, which the rounding in
    // GetText relies on.
    number_->SetMinValue(-1e12);
    number_->SetMaxValue(1e12);
    decimals_ = decimals;
    number_->NotifyWhenChangedInteractively(
        [this, changed](const yc::UI_InteractiveControlChangedMessage& m) {
          if (changed) changed(m.GetChangeMessage(), GetText());
        });
    // A typed value arrives as one change, not as a drag.
    number_->NotifyWhenChanged([this, changed](const yc::UI_ControlChangedMessage&) {
      if (changed) changed(yc::kChangeComplete, GetText());
    });
  }
  yului::ui::UI_NodeP Node() const override { return number_; }
  std::string GetText() const override {
    const double value = number_->GetValue();
    // Rounds to the nearest whole number, so 2.6 gives "3" and not "2".
    if (decimals_ == 0) return std::to_string(static_cast<long long>(std::llround(value)));
    // to_string writes six decimals, and the zeros and then a bare point are cut off: 2.5 goes
    // from "2.500000" to "2.5", and 3 from "3.000000" to "3". Zero keeps its first digit, because
    // the cutting of zeros stops at the point.
    std::string text = std::to_string(value);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
  }
  // A text that does not begin with a number becomes 0.
  void SetText(const std::string& text) override { number_->SetValue(std::strtod(text.c_str(), nullptr)); }

 private:
  boost::intrusive_ptr<yc::UI_HotTextNumber> number_;
  int decimals_ = 0;
};

class BooleanEditor : public PropertyEditor {
 public:
  explicit BooleanEditor(ControlFactory::ChangeFunction changed) : box_(new yc::UI_Checkbox) {
    box_->NotifyWhenChanged([this, changed](const yc::UI_ControlChangedMessage&) {
      if (changed) changed(yc::kChangeComplete, GetText());
    });
  }
  yului::ui::UI_NodeP Node() const override { return box_; }
  std::string GetText() const override { return box_->GetValue() != 0 ? "True" : "False"; }
  // Just these two spellings tick the box; any other text, "1" included, clears it.
  void SetText(const std::string& text) override { box_->SetValue(text == "True" || text == "true" ? 1 : 0); }

 private:
  boost::intrusive_ptr<yc::UI_Checkbox> box_;
};

// Ratings: "0" to "5"; a closed choice: the value it holds (the definitions
// carry no choices of their own).
class ChoiceEditor : public PropertyEditor {
 public:
  ChoiceEditor(bool rating, ControlFactory::ChangeFunction changed)
      : popup_(new yc::UI_Popup), rating_(rating) {
    // Added in rising order, so an item's index equals its rating.
    if (rating_)
      for (const char16_t* item : {u"0", u"1", u"2", u"3", u"4", u"5"}) popup_->AddItem(item);
    popup_->NotifyWhenChanged([this, changed](const yc::UI_ControlChangedMessage&) {
      if (changed) changed(yc::kChangeComplete, GetText());
    });
  }
  yului::ui::UI_NodeP Node() const override { return popup_; }
  std::string GetText() const override { return yulcore::ToUTF8(popup_->GetValueString()); }
  void SetText(const std::string& text) override {
    const std::u16string value = yulcore::ToUTF16(text);
    const auto& items = popup_->GetItems();
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i] == value) return popup_->SetValue(static_cast<int>(i));
    // A closed choice takes an unknown value in as a new item, which stays in the list. A rating
    // keeps its six items, so setting "7" leaves the selection as it was.
    if (!rating_ || items.empty()) {
      popup_->AddItem(value);
      // The list is asked for again after the addition, and the new item is its last: with one
      // item before, the index is 1.
      popup_->SetValue(static_cast<int>(popup_->GetItems().size()) - 1);
    }
  }

 private:
  boost::intrusive_ptr<yc::UI_Popup> popup_;
  bool rating_;
};

}  // namespace

std::unique_ptr<PropertyEditor> ControlFactory::Create(PrimitiveType type, ChangeFunction changed) {
  // Without a default label, compilers can warn when a new type is not handled. A number outside
  // the enumeration leaves the switch and gets the text editor, which can show any value's text.
  switch (type) {
    case PrimitiveType::kInteger:
      return std::make_unique<NumberEditor>(0, std::move(changed));
    case PrimitiveType::kReal:
      return std::make_unique<NumberEditor>(2, std::move(changed));
    case PrimitiveType::kRating:
      return std::make_unique<ChoiceEditor>(true, std::move(changed));
    case PrimitiveType::kClosedChoice:
      return std::make_unique<ChoiceEditor>(false, std::move(changed));
    case PrimitiveType::kBoolean:
      return std::make_unique<BooleanEditor>(std::move(changed));
    case PrimitiveType::kDate:
    case PrimitiveType::kOpenChoice:
    case PrimitiveType::kText:
    case PrimitiveType::kLocalizedText:
      break;
  }
  return std::make_unique<TextEditor>(std::move(changed));
}

}  // namespace yulmetadataui
