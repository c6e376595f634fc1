#pragma once
// The editors of metadata values, one per primitive type: a number field
// for integers and reals, a pop-up of 0 to 5 stars for ratings (and of the
// value itself for a closed choice), a check box for booleans, a text field
// for dates, open choices, texts and localised texts. Each reports the
// toolkit's change kinds: 0 begin, 1 changing, 2 complete, 3 abandoned.

#include <functional>
#include <memory>
#include <string>

#include "yulmetadata/SchemaDefinition.h"
#include "yului/ui/UI_Node.h"

namespace yulmetadataui {

class PropertyEditor {
 public:
  virtual ~PropertyEditor() = default;
  virtual yului::ui::UI_NodeP Node() const = 0;
  // The value in the metadata library's text form ("True", "3", "2.5").
  virtual std::string GetText() const = 0;
  virtual void SetText(const std::string& text) = 0;
};

class ControlFactory {
 public:
  using ChangeFunction = std::function<void(int kind, const std::string& text)>;
  static std::unique_ptr<PropertyEditor> Create(yulmetadata::PrimitiveType type, ChangeFunction changed);
};

}  // namespace yulmetadataui
