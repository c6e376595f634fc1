#pragma once

#include <cstdint>
#include <string>

#include "yulcore/Guid.h"

namespace QV {

// Extensions of project files, each with its leading dot.
inline constexpr const char16_t* kExtensionLWP = u".lwp";
inline constexpr const char16_t* kExtensionLWPX = u".lwpx";
inline constexpr const char16_t* kExtensionEDL = u".edl";
inline constexpr const char16_t* kExtensionCVPROJ = u".cvproj";
inline constexpr const char16_t* kExtensionCLB = u".clb";
inline constexpr const char16_t* kExtensionCSQ = u".csq";
inline constexpr const char16_t* kExtensionCPJ = u".cpj";

// The media layer's foundation: hooks that a library above registers for the
// libraries below it.
class QVFoundation {
 public:
  // The document and content-state ids of the media at a path (UTF-16);
  // `allowWrite` lets the lookup write ids into a file that has none. 0, or
  // a negative result (0xA00F0003: no such path).
  using GetDocumentIDAndContentStateFromPathFunction =
      std::int32_t (*)(const std::u16string& path, bool allowWrite, yulcore::utility::Guid& documentID,
                       yulcore::utility::Guid& contentStateID);

  // Registers the lookup (the importer host does at its start); null removes it.
  static void RegisterGetDocumentIDAndContentStateFromPathFunction(
      GetDocumentIDAndContentStateFromPathFunction function);
  // Asks the registered lookup; 0xA00F0001 with both ids null when none is
  // registered.
  static std::int32_t GetDocumentIDAndContentStateFromPath(const std::u16string& path, bool allowWrite,
                                                           yulcore::utility::Guid& documentID,
                                                           yulcore::utility::Guid& contentStateID);
};

}  // namespace QV
