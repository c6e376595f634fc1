#pragma once

#include <cstdint>

namespace qd::os {

// Receives drops on a window. No window registers as a drop target here, so
// the defaults (refuse, ignore) are all that is used.
class DropListener {
 public:
  virtual ~DropListener() = default;
  virtual bool CanDrop(std::uint32_t, std::uint32_t, std::uint32_t) { return false; }
  virtual void OnDrop(std::uint32_t, std::uint32_t, std::uint32_t) {}
};

}  // namespace qd::os
