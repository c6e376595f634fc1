/*
 * Gives the provider's defaults: a destructor, and string keys that leave the list untouched.
 */
#include "yulworkspace/workspace/BuiltInWorkspaceProviderBase.h"

namespace yulworkspace::workspace {

BuiltInWorkspaceProviderBase::~BuiltInWorkspaceProviderBase() = default;

void BuiltInWorkspaceProviderBase::GetWorkspaceStringKeys(std::vector<std::string>&) const {}

}  // namespace yulworkspace::workspace
