#include "Source/UI/CAppPropsManager.h"

#include "Source/UI/CAppProps.h"

namespace kelvra::appProps {

CAppPropsManager::CAppPropsManager() : appProps(CAppProps::Get()) {}

CAppPropsManager::~CAppPropsManager() = default;

}  // namespace kelvra::appProps
