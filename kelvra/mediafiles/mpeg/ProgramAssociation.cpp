/*
 * Walks the 4-byte entries of a program association section and keeps the first PID listed for
 * program 0 and the first for any other program; later duplicates are ignored.
 */
#include "mediafiles/mpeg/ProgramAssociation.h"

namespace qd::mpeg {

bool ParseProgramAssociation(const std::uint8_t* section, std::size_t available, ProgramAssociation& out) {
  if (!section || available < 8) return false;
  const std::size_t sectionLength = ((section[1] & 0x0F) << 8) | section[2];
  // Five header bytes after the length field and the 4-byte CRC surround the
  // program loop.
  if (sectionLength < 9) return false;
  // A section length of 13 gives an end of 12: one entry, at bytes 8 to 11.
  std::size_t end = 3 + sectionLength - 4;
  if (end > available) end = available;

  ProgramAssociation found;
  for (std::size_t at = 8; at + 4 <= end; at += 4) {
    const int program = (section[at] << 8) | section[at + 1];
    const int pid = ((section[at + 2] & 0x1F) << 8) | section[at + 3];
    if (program == 0) {
      if (found.networkPid < 0) found.networkPid = pid;
    } else if (found.pmtPid < 0) {
      found.pmtPid = pid;
    }
  }
  if (found.pmtPid < 0) return false;
  out = found;
  return true;
}

}  // namespace qd::mpeg
