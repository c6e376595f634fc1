/*
 * Reads a UI node's state by a loosely written property name. The property getters bring the name
 * to a plain form with Normal and compare it with fixed names; the type of `value` chooses the
 * overload and so the set of names that are known. A null node or an unknown name gives false and
 * leaves `value` as it was.
 */
#include "yului/automateui/FuzzyPropertyManager.h"

#include <QWidget>
#include <cctype>

#include "yulcore/Utf16.h"
#include "yului/automateui/ChildIdentifier.h"
#include "yului/ui/NodeHostWidget.h"

namespace yului::automateui {

FuzzyPropertyManager::FuzzyPropertyManager(std::string separator) : separator_(std::move(separator)) {}

// With the separator ".", "Child.Count" becomes "childcount". The names it is compared with must
// be in lower case, or they can never be met.
std::string FuzzyPropertyManager::Normal(const std::string& name) const {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // An empty separator would match at every position, so it is ruled out first.
    if (!separator_.empty() && name.compare(i, separator_.size(), separator_) == 0) {
      // The loop's own ++i takes the last step: a two-character separator at 5 moves i to 6, then
      // 7.
      i += separator_.size() - 1;
      continue;
    }
    // tolower is undefined for most negative values, which bytes above 127 can have as plain char.
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(name[i]))));
  }
  return out;
}

bool FuzzyPropertyManager::GetFuzzyPropertyForNode(const ui::UI_NodeP& node, const std::string& name,
                                                   bool& value) const {
  if (!node) return false;
  const std::string n = Normal(name);
  if (n == "visible")
    value = node->UI_IsVisible();
  else if (n == "enabled")
    value = !node->UI_IsDisabled();
  else if (n == "disabled")
    value = node->UI_IsDisabled();
  else if (n == "focused")
    value = node->UI_HasKeyboardFocus(true);
  else
    return false;
  return true;
}

// Common source of the long and float getters, so both know the same names.
bool FuzzyPropertyManager::Number(const ui::UI_NodeP& node, const std::string& name, double& value) const {
  if (!node) return false;
  const std::string n = Normal(name);
  const ui::RectF frame = node->UI_GetLocalRectF(true);
  if (n == "x")
    value = frame.x;
  else if (n == "y")
    value = frame.y;
  else if (n == "width")
    value = frame.width;
  else if (n == "height")
    value = frame.height;
  else if (n == "childcount")
    value = static_cast<double>(node->UI_GetChildren().size());
  else
    return false;
  return true;
}

bool FuzzyPropertyManager::GetFuzzyPropertyForNode(const ui::UI_NodeP& node, const std::string& name,
                                                   long& value) const {
  double number = 0;
  if (!Number(node, name, number)) return false;
  // The fraction is cut off toward zero: 10.7 gives 10 and -0.5 gives 0.
  value = static_cast<long>(number);
  return true;
}

bool FuzzyPropertyManager::GetFuzzyPropertyForNode(const ui::UI_NodeP& node, const std::string& name,
                                                   float& value) const {
  double number = 0;
  if (!Number(node, name, number)) return false;
  value = static_cast<float>(number);
  return true;
}

bool FuzzyPropertyManager::GetFuzzyPropertyForNode(const ui::UI_NodeP& node, const std::string& name,
                                                   std::u16string& value) const {
  if (!node) return false;
  const std::string n = Normal(name);
  if (n == "id")
    value = yulcore::ToUTF16(node->GetID());
  else if (n == "classname")
    value = yulcore::ToUTF16(node->UI_GetClassName());
  else if (n == "text")
    value = VisibleTextOf(*node);
  else if (n == "tooltip")
    value = node->UI_GetToolTip();
  else if (n == "title") {
    // With neither widget there is no window to ask, so the call fails instead of giving an empty
    // title.
    QWidget* host = node->UI_GetOwnWidget() ? node->UI_GetOwnWidget() : node->UI_GetHostWidget();
    if (host == nullptr) return false;
    value = host->window()->windowTitle().toStdU16String();
  } else
    return false;
  return true;
}

bool FuzzyPropertyManager::GetMainAdapterNameForNode(const ui::UI_NodeP& node, std::u16string& name) const {
  if (!node) return false;
  name = yulcore::ToUTF16(node->UI_GetClassName());
  return true;
}

}  // namespace yului::automateui
