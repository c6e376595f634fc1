#pragma once

#include "yulworkspace/workspace/ManagerBase.h"

namespace yulworkspace::workspace {

// The workspace manager the framework makes for the application.
class Manager : public ManagerBase {
 public:
  using ManagerBase::ManagerBase;
};

}  // namespace yulworkspace::workspace
