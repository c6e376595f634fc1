/*
 * Casts a node to T through CheckedCast, reporting a null node as an invalid type conversion.
 */
#pragma once

#include "yulcore/CheckedCast.h"
#include "yului/ui/UI_Node.h"

namespace yului::ui {

template <class T>
boost::intrusive_ptr<T> CheckedNodeCast(const UI_NodeP& node) {
  if (!node) {
    yulcore::utility::ReportInvalidTypeConversion();
    return nullptr;
  }
  return yulcore::utility::CheckedCast<T>(node);
}

}  // namespace yului::ui
