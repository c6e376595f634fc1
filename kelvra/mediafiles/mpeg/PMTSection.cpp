/*
 * Finds the elementary stream entries of a program map section in the caller's bytes, which are
 * not copied and must outlive the object. The constructor fixes the range from begin_ to end_
 * once. Both readers then walk it afresh from begin_ with the same stop tests, so every index
 * below StreamCount() is one that GetStream() finds.
 */
#include "mediafiles/mpeg/PMTSection.h"

#include <algorithm>
#include <cstring>

namespace qd::mpeg {

PMTSection::PMTSection(const std::uint8_t* section, std::size_t available) : section_(section) {
  // Both offsets stay 0 on these early returns, so the walks find no entry.
  if (!section || available < 12) return;
  const std::size_t sectionLength = ((section[1] & 0x0F) << 8) | section[2];
  const std::size_t programInfoLength = ((section[10] & 0x0F) << 8) | section[11];
  // Nine header bytes after the length field, the program info and the CRC.
  if (sectionLength < programInfoLength + 13) return;
  begin_ = 12 + programInfoLength;
  // With a section length of 18 and no program info, begin_ is 12 and end_ is 17: one entry
  // without descriptors.
  end_ = std::min<std::size_t>(3 + sectionLength - 4, available);
  if (begin_ > end_) begin_ = end_;
}

int PMTSection::StreamCount() const {
  int count = 0;
  std::size_t at = begin_;
  while (at + 5 <= end_) {
    const std::size_t infoLength = ((section_[at + 3] & 0x0F) << 8) | section_[at + 4];
    if (at + 5 + infoLength > end_) break;
    ++count;
    at += 5 + infoLength;
  }
  return count;
}

bool PMTSection::GetStream(int n, int* streamType, int* pid, std::uint8_t* descriptors, std::size_t capacity,
                           std::size_t* descriptorSize) const {
  std::size_t at = begin_;
  for (int i = 0; at + 5 <= end_; ++i) {
    const std::size_t infoLength = ((section_[at + 3] & 0x0F) << 8) | section_[at + 4];
    if (at + 5 + infoLength > end_) break;
    if (i == n) {
      if (streamType) *streamType = section_[at];
      if (pid) *pid = ((section_[at + 1] & 0x1F) << 8) | section_[at + 2];
      // Without a descriptor buffer, *descriptorSize is left unwritten.
      if (descriptors) {
        const std::size_t copied = std::min(capacity, infoLength);
        std::memcpy(descriptors, section_ + at + 5, copied);
        if (descriptorSize) *descriptorSize = copied;
      }
      return true;
    }
    at += 5 + infoLength;
  }
  return false;
}

}  // namespace qd::mpeg
