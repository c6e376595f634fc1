#pragma once

#include <cstdint>

#include "framesmith/Inc/RenderSDK.h"

namespace QV {

// The roll/crawl and stock image suites' tables (their addresses never
// change), and their registrations (version 1 each; the registry's result).
const CvRollCrawlSuite* GetRollCrawlSuite();
const CvStockImageSuite* GetStockImageSuite();
std::int32_t RegisterRollCrawlSuite();
std::int32_t RegisterStockImageSuite();

}  // namespace QV
