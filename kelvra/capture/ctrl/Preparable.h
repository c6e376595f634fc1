#pragma once

#include <cstdint>

namespace qd::ctrl {

// Something that is made ready before it runs and let go afterwards.
class Preparable {
 public:
  virtual ~Preparable() = default;
  virtual std::int32_t Prepare() = 0;
  virtual std::int32_t Unprepare() = 0;
};

}  // namespace qd::ctrl
