#pragma once

#include <cstddef>
#include <cstdint>

namespace qd::mpeg {

// A program map section read in place from one transport packet. Every walk
// stays inside the bytes at hand, whatever the lengths in the section say.
class PMTSection {
 public:
  // `section` starts at the table_id byte; `available` bytes may be read.
  PMTSection(const std::uint8_t* section, std::size_t available);

  // Number of elementary stream entries that lie completely inside both the
  // section and the available bytes.
  int StreamCount() const;

  // The n-th entry: stream type and PID; when `descriptors` is given, up to
  // `capacity` of its descriptor bytes are copied and `*descriptorSize` gets
  // the number copied. Returns false when there is no such entry.
  bool GetStream(int n, int* streamType, int* pid, std::uint8_t* descriptors = nullptr,
                 std::size_t capacity = 0, std::size_t* descriptorSize = nullptr) const;

 private:
  const std::uint8_t* section_;
  std::size_t begin_ = 0;  // first entry
  std::size_t end_ = 0;    // end of the entry loop
};

}  // namespace qd::mpeg
