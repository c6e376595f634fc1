/*
 * Converts a UTF-16 tab type key to the UTF-8 form the creator stores.
 */
#include "yulworkspace/workspace/TabCreator.h"

#include "yulcore/Utf16.h"

namespace yulworkspace::workspace {

TabCreator::TabCreator(const std::u16string& tabType) : tabType_(yulcore::ToUTF8(tabType)) {}

TabCreator::~TabCreator() = default;

}  // namespace yulworkspace::workspace
