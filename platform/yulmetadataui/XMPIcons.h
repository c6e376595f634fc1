#pragma once
// The metadata section's header picture: an "XMP" tag, drawn for light and
// dark themes.

#include "yului/drawbot/ImageInterface.h"
#include "yului/drawbot/SupplierInterface.h"

namespace yulmetadataui::utility {

yului::drawbot::ImageP GetXMPIconLight(yului::drawbot::SupplierInterface* supplier);
yului::drawbot::ImageP GetXMPIconDark(yului::drawbot::SupplierInterface* supplier);

}  // namespace yulmetadataui::utility
