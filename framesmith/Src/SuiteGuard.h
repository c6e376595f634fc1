#pragma once

#include <cstdint>

#include "framesmith/Inc/RenderSDK.h"

namespace QV {

// Runs one suite function's body: nothing thrown inside the host reaches
// the plug-in, which gets CV_SUITE_EXCEPTION instead.
template <class Body>
std::int32_t Guarded(Body body) {
  try {
    return body();
  } catch (...) {
    return CV_SUITE_EXCEPTION;
  }
}

}  // namespace QV
