#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "IngesthubExport.h"
#include "xmp/XMP.h"

// Which application made a media file and how to start it again on the
// file's project, kept in the file's XMP (the creator atom), and the start
// itself (Edit Original).
//
// The atom's texts come from media files, so they are never handed to a
// shell: the open command of the document type is looked up in the classes
// registry for an extension of "." and up to 15 letters or digits only, and
// the program it names is started with the invocation flags (split at
// blanks) and the project path each as an argument of their own.
class INGESTHUB_API CreatorAtom {
 public:
  class invalid_creator_atom_exception : public std::exception {
   public:
    const char* what() const noexcept override { return "invalid creator atom"; }
  };
  class launch_failed_exception : public std::exception {
   public:
    const char* what() const noexcept override { return "the creating application could not be started"; }
  };

  CreatorAtom() = default;
  CreatorAtom(const char* extension, const char* invocationFlags, std::int32_t applicationCode,
              std::int32_t appleEvent);
  virtual ~CreatorAtom() = default;

  // True when the packet holds the extension, the flags, the application
  // code and the event (the creator tool is read too when there is one).
  bool ReadFromXMP(const SXMPMeta& packet);
  // Throws invalid_creator_atom_exception for an atom with neither an
  // extension nor an application code. The creator tool is not written.
  void WriteToXMP(SXMPMeta& packet) const;
  // The document type of the extension has an open command.
  bool CanLaunch() const;
  // Starts the open command's program on the project: the flags, then the
  // project path (which must exist; none when empty). Throws
  // launch_failed_exception when anything is missing, the parameters would
  // take more than 323 bytes, or the program could not be started.
  void Launch(const std::u16string& projectPath) const;

  std::int32_t applicationCode = 0;
  std::int32_t invocationAppleEvent = 0;
  std::string extension;
  std::string invocationFlags;
  std::string creatorTool;
};

// The Edit Original targets: the host applications that record an atom.
class INGESTHUB_API LatewellEditOriginal : public CreatorAtom {
 public:
  LatewellEditOriginal();
};
class INGESTHUB_API WavecraftEditOriginal : public CreatorAtom {
 public:
  WavecraftEditOriginal();
};
class INGESTHUB_API CorvaneEditOriginal : public CreatorAtom {
 public:
  CorvaneEditOriginal();
};

// Four-character creator and event codes of the maker's applications.
inline constexpr std::int32_t kLatewellCreatorCode = 0x4C57504A;     // 'LWPJ'
inline constexpr std::int32_t kCorvaneCreatorCode = 0x43565052;      // 'CVPR'
inline constexpr std::int32_t kCreatorInvocationEvent = 0x45444954;  // 'EDIT'
inline constexpr std::int32_t kCorvaneInvocationEvent = 0x43564544;  // 'CVED'

namespace QV {

// Each takes the packet to read or write; a null packet does nothing and
// answers empty.
// Writes the atom of the running host application (types 1, 2 and 5 only).
INGESTHUB_API void EmbedCreatorAtom(SXMPMeta* packet);
INGESTHUB_API bool CanInvokeEmbeddedCreator(SXMPMeta* packet);
// 0 when the creating application was started; 0xA00F0001 otherwise.
INGESTHUB_API std::int32_t InvokeEmbeddedCreator(SXMPMeta* packet, const std::u16string& projectPath);
// The creator tool of a complete atom that can be launched; empty otherwise.
INGESTHUB_API std::u16string GetEmbeddedCreatorName(SXMPMeta* packet);
INGESTHUB_API void EmbedProjectPath(SXMPMeta* packet, const std::u16string& projectPath);
INGESTHUB_API std::u16string GetEmbeddedProjectPath(SXMPMeta* packet);

}  // namespace QV
