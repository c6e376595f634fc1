/*
 * Takes a hold on the preferences when built and releases it when destroyed.
 */
#include "Source/UI/CAppPropsManager.h"

#include "Source/UI/CAppProps.h"

namespace kelvra::appProps {

CAppPropsManager::CAppPropsManager() : appProps(CAppProps::Hold()) {}

CAppPropsManager::~CAppPropsManager() { appProps->Release(); }

}  // namespace kelvra::appProps
