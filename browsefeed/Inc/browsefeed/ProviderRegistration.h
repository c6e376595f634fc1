#pragma once

#include <vector>

#include "browsefeed/Provider.h"

namespace QBF {

// New instances of the standard providers, in registration order (the
// tie-break of equal scores); the caller owns them.
std::vector<Provider*> MakeStandardProviders();

}  // namespace QBF
