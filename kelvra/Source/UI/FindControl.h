#pragma once

#include <string>
#include <string_view>

#include "yulcore/CheckedCast.h"
#include "yului/ui/UI_NodeBuilder.h"

namespace kelvra::ui {

// A control of a built layout by its id: null when the layout has no such
// id; a node of another class raises the toolkit's "Invalid type
// conversion." and gives null should the error manager return.
template <class T>
boost::intrusive_ptr<T> FindControl(const yului::ui::UI_NodeMap& nodes, std::string_view id) {
  auto it = nodes.find(std::string(id));
  if (it == nodes.end()) return nullptr;
  return yulcore::utility::CheckedCast<T>(it->second);
}

// The node of a control message as the class the handler expects; another
// class raises "Invalid type conversion.".
template <class T, class Message>
boost::intrusive_ptr<T> MessageControl(const Message& message) {
  return yulcore::utility::CheckedCast<T>(message.GetNode());
}

}  // namespace kelvra::ui
