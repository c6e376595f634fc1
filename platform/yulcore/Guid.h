#pragma once

#include "com/Guid.h"
#include "yulcore/Utf16.h"

namespace yulcore::utility {

// A GUID value of the core library.
class Guid {
 public:
  Guid() = default;
  explicit Guid(const com::GUID& value) : value_(value) {}

  // A new random (version 4) GUID; no two calls in any process give the same.
  static Guid CreateUnique();

  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case digits.
  UTF16String AsString() const;

  const com::GUID& Value() const { return value_; }
  friend bool operator==(const Guid&, const Guid&) = default;

 private:
  com::GUID value_;
};

}  // namespace yulcore::utility
