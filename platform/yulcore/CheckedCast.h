#pragma once

#include <boost/intrusive_ptr.hpp>

#include "yulcore/ErrorManager.h"

namespace yulcore::utility {

inline constexpr const char* kInvalidTypeConversionKey =
    "$$$/yulcore/utility/Error/InvalidTypeConversion=Invalid type conversion.";

// Reports a failed conversion through ThrowError at level 1 (which throws
// with the base and the application's error managers).
void ReportInvalidTypeConversion();

// Converts `from` to `To`. Null stays null without an error; an object of
// another class is reported as "Invalid type conversion." at level 1 and gives
// null should the error manager return.
template <class To, class From>
To* CheckedCast(From* from) {
  if (!from) return nullptr;
  To* to = dynamic_cast<To*>(from);
  if (!to) ReportInvalidTypeConversion();
  return to;
}

template <class To, class From>
boost::intrusive_ptr<To> CheckedCast(const boost::intrusive_ptr<From>& from) {
  return boost::intrusive_ptr<To>(CheckedCast<To>(from.get()));
}

}  // namespace yulcore::utility
