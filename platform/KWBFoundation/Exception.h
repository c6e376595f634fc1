#pragma once

#include <exception>

#include "KWBFoundation/KWBExport.h"

namespace KWB {

// Base of the foundation library's exceptions.
class KWB_API Exception : public std::exception {
 public:
  const char* what() const noexcept override { return "A foundation library error has occurred."; }
};

// Thrown by a class creator whose new object does not answer the interface
// it is created for.
class KWB_API InterfaceNotFoundException : public Exception {
 public:
  const char* what() const noexcept override { return "The requested interface has not been registered."; }
};

}  // namespace KWB

namespace KWB {

// Two references could not be compared: one of them does not answer the
// foundation library's base interface.
class KWB_API IllegalComparisonException : public Exception {
 public:
  const char* what() const noexcept override {
    return "A comparison of two refs has failed because we are unable to convert one of them to KWBUnknown.";
  }
};

}  // namespace KWB
