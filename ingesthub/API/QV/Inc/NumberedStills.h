#pragma once

#include <cstdint>
#include <string>

#include "IngesthubExport.h"

namespace QV {

// Still images whose names end in a number, read as the frames of one
// numbered sequence (frame0001.png, frame0002.png, ...). Numbers are those a
// signed 32-bit integer holds: a sequence ends at 2,147,483,647.
class INGESTHUB_API NumberedStills {
 public:
  // True when the file name before its last "." ends in a digit.
  static bool IsIncrementalFilePath(const std::u16string& path);
  // The path with the number at the end of its name stepped by `step`, padded
  // with zeros to the old number's width: "take009.png" + 1 is
  // "take010.png", "frame.png" + 1 is "frame1.png". False (and `out` empty)
  // when the name is all digits but its first character, or the stepped
  // number leaves 0 to 2,147,483,647; a step of 0 copies the path and
  // answers false.
  static bool IncrementFilePath(const std::u16string& path, std::u16string& out, std::int32_t step);
  // The path with `number`, padded to the digits of `highest`, after its
  // file name: ("/a/shot.png", 7, 120) gives "/a/shot007.png".
  static void GenerateNumberedFileName(const std::u16string& path, std::int32_t number, std::int32_t highest,
                                       std::u16string& out);
  // How many frames follow one another on disk from `path` on: 0 when it is
  // missing, 1 when its name is not numbered.
  static std::int32_t CountNumberedStillsFrames(const std::u16string& path);
};

}  // namespace QV
