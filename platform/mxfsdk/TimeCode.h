#pragma once

#include <cstdint>
#include <string>

namespace MXF::SDK::Utils {

// A timecode of a timecode component: a frame count at a rounded base, drop
// frame or not.
class TimeCode {
 public:
  TimeCode(std::int64_t frames, std::uint16_t roundedBase, bool dropFrame)
      : frames_(frames), base_(roundedBase), drop_(dropFrame) {}
  // "hh:mm:ss:ff", ";" before the frames with drop frame.
  std::string toString() const;
  // The same text; the two switches (field mark, separators) keep their
  // usual values here.
  std::string toString(bool, bool) const { return toString(); }
  std::int64_t frames() const { return frames_; }
  std::uint16_t roundedBase() const { return base_; }
  bool dropFrame() const { return drop_; }

 private:
  std::int64_t frames_;
  std::uint16_t base_;
  bool drop_;
};

}  // namespace MXF::SDK::Utils
