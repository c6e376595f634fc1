/*
 * Fetches the shared crossbar once at construction; the destructor leaves that instance alive.
 */
#include "mezzanine/crossbar/CrossbarManager.h"

#include "mezzanine/crossbar/Crossbar.h"

namespace kelvra::mezzanine {

CrossbarManager::CrossbarManager() : crossbar(Crossbar::GetInstance()) {}

CrossbarManager::~CrossbarManager() = default;

}  // namespace kelvra::mezzanine
