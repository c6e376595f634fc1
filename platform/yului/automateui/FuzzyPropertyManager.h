#pragma once
#include <string>

#include "yului/ui/UI_Node.h"

namespace yului::automateui {

// Reads properties of UI objects by name, loosely: the case of the name
// does not count and the separator (given at construction) may stand
// anywhere in it ("tool.tip" is "toolTip"). Booleans: visible, enabled,
// disabled, focused. Numbers (long or float): x, y, width, height (the
// node's frame in its parent), childCount. Texts: id, className, text,
// toolTip, title.
class FuzzyPropertyManager {
 public:
  explicit FuzzyPropertyManager(std::string separator);
  bool GetFuzzyPropertyForNode(const ui::UI_NodeP& node, const std::string& name, bool& value) const;
  bool GetFuzzyPropertyForNode(const ui::UI_NodeP& node, const std::string& name, long& value) const;
  bool GetFuzzyPropertyForNode(const ui::UI_NodeP& node, const std::string& name, float& value) const;
  bool GetFuzzyPropertyForNode(const ui::UI_NodeP& node, const std::string& name,
                               std::u16string& value) const;
  // The node's class name as layouts give it.
  bool GetMainAdapterNameForNode(const ui::UI_NodeP& node, std::u16string& name) const;

 private:
  std::string Normal(const std::string& name) const;
  bool Number(const ui::UI_NodeP& node, const std::string& name, double& value) const;
  std::string separator_;
};

}  // namespace yului::automateui
