/*
 * Raises the cast templates' conversion error through ThrowError at level 1.
 */
#include "yulcore/CheckedCast.h"

namespace yulcore::utility {

void ReportInvalidTypeConversion() { config::ThrowError(1, kInvalidTypeConversionKey, 0, 0, true); }

}  // namespace yulcore::utility
