#pragma once

#include <cstddef>
#include <cstdint>

namespace qd::mpeg {

// What a program association table tells a reader of a single-program
// stream: the network PID (program 0, -1 when the table lists none) and the
// PID of the first real program's map table. Shared by the demultiplexer, the
// recorder and the HDV writer so that all three read a table the same way.
struct ProgramAssociation {
  int networkPid = -1;
  int pmtPid = -1;
};

// Reads a PAT section (starting at its table_id byte; `available` is how
// many bytes of it are at hand). Returns false, leaving `out` untouched, when
// the section is cut short or names no program other than program 0. A table
// with a single program entry, as many muxers write, is accepted.
bool ParseProgramAssociation(const std::uint8_t* section, std::size_t available, ProgramAssociation& out);

}  // namespace qd::mpeg
