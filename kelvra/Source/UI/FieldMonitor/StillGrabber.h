#pragma once

#include <cstdint>
#include <string>

namespace kelvra::ui {

class FieldMonitorLink;

// Saves the picture the Field Monitor shows as an image in the project's
// "Grabbed Stills" folder, named after the project, the clip or a custom
// text, and tells the user on the status line once the file is written (or
// that it was not). Each grab reserves its file name by creating the file,
// so grabs in quick succession never share a file. UI thread.
class StillGrabber {
 public:
  // Longest path handed to the grabber, in UTF-16 units.
  static constexpr std::size_t kMaxPath = 1023;
  static constexpr char16_t kFolderName[] = u"Grabbed Stills";

  // Characters that cannot stand in a file name (separators, control
  // characters) replaced by "_".
  static std::u16string SafeBaseName(std::u16string name);
  // The extension and the grabber's format code of a "GrabbedStillFormat"
  // value: 0 ".jpg" (1), 1 ".png" (2), any other ".bmp" (0).
  static void FormatOf(std::uint32_t stored, std::u16string* extension, std::int32_t* code);
  // The text of the status line for a written still.
  static std::u16string SucceededMessage(const std::u16string& fileName);

  static void Grab(FieldMonitorLink& link);
};

}  // namespace kelvra::ui
